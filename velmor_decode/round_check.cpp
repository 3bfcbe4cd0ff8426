#include "velmor_decode/round_check.h"

#include <optional>
#include <vector>

#include "decoder/check_summary.h"
#include "decoder/sheet_check.h"
#include "platform/os_files.h"
#include "text/console.h"
#include "text/messages.h"
#include "velmor_decode/stop.h"

namespace velmor {

namespace {

// The check of the file at `path`, its section printed as it goes.
SheetOutcome CheckFile(const std::string& path, const CodeTables& tables) {
  SheetCheck check(tables, path == "-" ? "standard input" : path);
  os::OpenResult source = path == "-" ? os::OpenResult{os::DuplicateStandardStream(0), std::nullopt}
                                      : os::OpenForReading(path);
  if (source.interrupted) StopForSignal();
  if (source.failure) return check.Abandon(MessageOf(*source.failure));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    StopIfSignalled();
    const os::ReadResult read = os::ReadSome(source.file, buffer);
    // An interrupted read is no end of the file: the signal ends the program.
    if (read.interrupted) StopForSignal();
    if (read.failure) return check.Abandon(MessageOf(*read.failure));
    if (read.count == 0) return check.Finish();
    if (!check.Feed({buffer.data(), read.count})) return check.Finish();
  }
}

}  // namespace

int CheckEncodedSheets(std::span<const std::string> paths, const CodeTables& tables) {
  std::vector<SheetOutcome> outcomes;
  for (const std::string& path : paths) {
    PrintSectionHeading(path);
    outcomes.push_back(CheckFile(path, tables));
  }
  PrintRoundSummary(paths, outcomes);
  FlushConsole();
  if (const std::optional<Failure> failure = ConsoleFailure()) {
    StopWith("standard output", MessageOf(*failure));
  }
  return CheckStatus(outcomes);
}

}  // namespace velmor
