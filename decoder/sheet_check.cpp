#include "decoder/sheet_check.h"

#include <optional>
#include <string_view>
#include <vector>

#include "checker/records.h"
#include "checker/report.h"
#include "decoder/decoder.h"
#include "platform/os_files.h"
#include "platform/os_terminal.h"
#include "shell/console.h"
#include "shell/exit_status.h"
#include "shell/fatal.h"
#include "shell/text_io.h"

namespace velmor {

namespace {

// How the check of one file came out, as its summary line tells it.
struct SheetOutcome {
  bool decoded = false;
  int error_lines = 0;
  std::optional<std::string> failing_value;  // "Overflow at record 17"
};

// The decoded lines of an encoded file, or what the decoder found wrong.
struct DecodedSheet {
  std::vector<std::string> lines;
  std::optional<std::string> fault;
};

DecodedSheet NotDecoded(std::string_view what) {
  DecodedSheet sheet;
  sheet.fault = std::string(what);
  return sheet;
}

DecodedSheet DecodeFile(const std::string& path, const CodeTables& tables) {
  const os::OpenResult source = path == "-"
                                    ? os::OpenResult{os::DuplicateStandardStream(0), std::nullopt}
                                    : os::OpenForReading(path);
  if (source.failure) return NotDecoded(MessageOf(*source.failure));
  DecodedSheet sheet;
  Decoder decoder(tables);
  const Decoder::LineSink keep = [&sheet](std::string_view line) {
    sheet.lines.emplace_back(line);
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const os::ReadResult read = os::ReadSome(source.file, buffer);
    if (read.failure) return NotDecoded(MessageOf(*read.failure));
    if (read.count == 0) break;
    if (!decoder.FeedLines({buffer.data(), read.count}, keep)) return NotDecoded(decoder.Fault());
  }
  if (!decoder.Finish()) return NotDecoded(decoder.Fault());
  return sheet;
}

// A file name goes to a terminal in the terminal's own encoding, not read as
// code page 437, but a control byte in it could drive the terminal, so it
// never does; redirected output gets the name byte for byte.
void WriteName(const std::string& name) {
  if (!ConsoleIsScreen()) {
    WriteConsole(name);
    return;
  }
  std::string shown = name;
  for (char& byte : shown) {
    const auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || code == 0x7F) byte = '?';
  }
  FlushConsole();
  (void)os::WriteStandardOutput(shown);
}

// The console text velmor prints for a sheet between its "mumble" and
// "Yeah!" lines; a failing value ends it with one line instead of the report.
SheetOutcome CheckSheet(const std::vector<std::string>& lines) {
  SheetOutcome outcome;
  outcome.decoded = true;
  PrintLine(" ");
  ResetTallies();
  try {
    for (const std::string& line : lines) CheckSheetLine(line);
  } catch (const ProgramEnd& end) {
    outcome.error_lines = ErrorLineCount();
    outcome.failing_value =
        std::string(MessageOf(end.failure)) + " at record " + std::to_string(LastRecordNumber());
    if (ConsoleColumn() != 0) ConsoleLineEnd();
    WriteConsole(*outcome.failing_value);
    ConsoleLineEnd();
    return outcome;
  }
  PrintSummary();
  PrintLine(" ");
  outcome.error_lines = ErrorLineCount();
  return outcome;
}

std::string SummaryText(const SheetOutcome& outcome) {
  if (!outcome.decoded) return "not decoded";
  if (outcome.failing_value) return *outcome.failing_value;
  if (outcome.error_lines == 0) return "ok";
  return std::to_string(outcome.error_lines) + " errors";
}

}  // namespace

int CheckEncodedSheets(std::span<const std::string> paths, const CodeTables& tables) {
  StartConsole(DetectConsole());
  std::vector<SheetOutcome> outcomes;
  for (const std::string& path : paths) {
    WriteConsole("== ");
    WriteName(path);
    ConsoleLineEnd();
    const DecodedSheet sheet = DecodeFile(path, tables);
    if (sheet.fault) {
      // The decoder's usual message, as it would go to standard error.
      WriteConsole("velmor-decode: ");
      WriteName(path == "-" ? "standard input" : path);
      WriteConsole(": " + *sheet.fault);
      ConsoleLineEnd();
      outcomes.emplace_back();
    } else {
      outcomes.push_back(CheckSheet(sheet.lines));
    }
  }
  int status = kExitDecoded;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const SheetOutcome& outcome = outcomes[index];
    WriteName(paths[index]);
    WriteConsole(": " + SummaryText(outcome));
    ConsoleLineEnd();
    if (!outcome.decoded) {
      status = kExitNotDecoded;
    } else if (status == kExitDecoded && (outcome.failing_value || outcome.error_lines > 0)) {
      status = kExitSheetRefused;
    }
  }
  FlushConsole();
  if (const std::optional<Failure> failure = ConsoleFailure()) {
    os::WriteStandardError("velmor-decode: standard output: " + std::string(MessageOf(*failure)) +
                           "\n");
    return kExitNotDecoded;
  }
  return status;
}

}  // namespace velmor
