// A whole sheet through the records, the tallies and the report, printed into
// a buffer, and every line through the encoder and back.
#include <cstdlib>
#include <string>

#include "checker/records.h"
#include "checker/report.h"
#include "encoder/decoder.h"
#include "encoder/encoder.h"
#include "fuzz/fuzz_support.h"
#include "shell/console.h"
#include "shell/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmor::fuzz::ObserveFatalFailures();
  static const bool prepared = [] {
    velmor::UseCodeTables(velmor::BuiltInTables());
    velmor::SeedRandom(1);
    return true;
  }();
  (void)prepared;
  std::string console;
  velmor::CaptureConsole(&console);
  const std::string& name = velmor::fuzz::ScratchFileWith(data, size);
  if (velmor::OpenInput(name, velmor::kInputChannel)) std::abort();
  velmor::ResetTallies();
  std::string line;
  std::string encoded;
  std::int16_t record = 0;
  try {
    while (!velmor::AtEnd(velmor::kInputChannel)) {
      velmor::ReadLine(velmor::kInputChannel, line);
      ++record;
      if (!line.empty()) velmor::ReadSheetRecord(line, record);
      encoded.clear();
      velmor::AppendEncodedLine(encoded, line);
      velmor::Decoder decoder(velmor::CurrentTables());
      std::string decoded;
      if (!decoder.Feed(encoded, decoded) || !decoder.Finish() || decoded != line + "\r\n") {
        std::abort();
      }
    }
    velmor::PrintSummary();
  } catch (const velmor::fuzz::Fatal& fatal) {
    if (fatal.failure != velmor::Failure::kOverflow &&
        fatal.failure != velmor::Failure::kTypeMismatch &&
        fatal.failure != velmor::Failure::kIllegalFunctionCall) {
      std::abort();
    }
  }
  velmor::CloseAllChannels();
  velmor::CaptureConsole(nullptr);
  return 0;
}
