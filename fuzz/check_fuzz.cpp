// The organiser's check on hostile encoded files, fed in two chunks: it
// settles on one outcome, which the decoder's own verdict on the bytes bears
// out.
#include <cstdlib>
#include <string>

#include "decoder/decoder.h"
#include "decoder/sheet_check.h"
#include "decoder/wrong_tables.h"
#include "text/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velmor::CodeTables tables = velmor::BuiltInTables();
  // The console's text goes to a buffer, emptied after each input.
  static std::string printed;
  velmor::ConsoleSetup setup;
  setup.buffer = &printed;
  velmor::StartConsole(setup);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velmor::Decoder alone(tables);
  std::string decoded;
  const bool decodable = alone.Feed(text, decoded) && alone.Finish();

  velmor::SheetCheck check(tables, "hostile.enc");
  const std::size_t half = size / 2;
  (void)(check.Feed(text.substr(0, half)) && check.Feed(text.substr(half)));
  const velmor::SheetOutcome outcome = check.Finish();
  // A decodable file is not decoded only when it reads as if encoded with
  // other tables.
  if (outcome.decoded != (decodable && !outcome.wrong_tables) ||
      (outcome.wrong_tables && !decodable)) {
    std::abort();
  }
  velmor::FlushConsole();
  // The section ends with the decoder's own message, the words on the wrong
  // tables, the failing value's line, or the report's closing line of one
  // blank; a text too short for its key to be checked is followed by a line
  // that says so.
  std::string ending =
      !decodable ? "velmor-decode: hostile.enc: " + alone.Fault() + "\r\n"
      : outcome.wrong_tables
          ? "velmor-decode: hostile.enc: " + std::string(velmor::kWrongTablesWords) + "\r\n"
      : outcome.failing_value ? *outcome.failing_value + "\r\n"
                              : std::string(" \r\n");
  if (outcome.key_unchecked) {
    if (!outcome.decoded) std::abort();
    ending += "velmor-decode: hostile.enc: " + std::string(velmor::kKeyNotCheckedWords) + "\r\n";
  }
  if (!printed.ends_with(ending)) std::abort();
  printed.clear();
  if (outcome.failing_value && outcome.failing_value->find(" at record ") == std::string::npos) {
    std::abort();
  }
  return 0;
}
