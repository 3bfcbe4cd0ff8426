// A whole sheet through the records, the tallies and the report, printed into
// the console's buffer, and every line through the encoder and back.
#include <cstdlib>
#include <string>

#include "checker/records.h"
#include "checker/report.h"
#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "text/console.h"
#include "text/line_splitter.h"
#include "text/refusal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velmor::CodeTables tables = velmor::BuiltInTables();
  velmor::RandomGenerator random(1);
  // The console's text goes to a buffer, emptied after each input.
  static std::string printed;
  velmor::ConsoleSetup setup;
  setup.buffer = &printed;
  velmor::StartConsole(setup);
  const auto lines =
      velmor::SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!lines) return 0;
  velmor::ResetTallies();
  std::string encoded;
  std::int16_t record = 0;
  try {
    for (const std::string& line : *lines) {
      ++record;
      if (!line.empty()) velmor::ReadSheetRecord(line, record);
      encoded.clear();
      velmor::AppendEncodedLine(encoded, line, tables, random);
      velmor::Decoder decoder(tables);
      std::string decoded;
      if (!decoder.Feed(encoded, decoded) || !decoder.Finish() || decoded != line + "\r\n") {
        std::abort();
      }
    }
    velmor::PrintSummary();
  } catch (const velmor::RefusedValue& end) {
    if (end.failure != velmor::Failure::kOverflow &&
        end.failure != velmor::Failure::kTypeMismatch) {
      std::abort();
    }
  }
  velmor::FlushConsole();
  printed.clear();
  return 0;
}
