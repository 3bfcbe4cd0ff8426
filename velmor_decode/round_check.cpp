#include "velmor_decode/round_check.h"

#include <algorithm>
#include <optional>

#include "decoder/check_summary.h"
#include "decoder/round_table.h"
#include "decoder/sheet_check.h"
#include "decoder/team_list.h"
#include "platform/os_files.h"
#include "platform/os_terminal.h"
#include "text/console.h"
#include "text/messages.h"
#include "text/screen_text.h"
#include "velmor_decode/round_progress.h"
#include "velmor_decode/stop.h"

namespace velmor {

namespace {

// No list of a league's teams comes near this; anything larger is no list.
constexpr std::size_t kLargestTeamList = 1 << 20;

// Why a wildcard that matched nothing was not read.
constexpr std::string_view kNoFileMatches = "no file matches";

// What a round check does around each read of a sheet: the progress line,
// kept off the terminal's other text, and the sections a table drops.
struct ReadHooks {
  RoundProgress& progress;
  bool output_on_terminal = false;  // standard output shares the terminal
  std::string* dropped = nullptr;   // the sections of a table, to drop
};

// The check of the file at `path`, its section printed as it goes.
SheetOutcome CheckFile(const std::string& path, const CodeTables& tables, const ReadHooks& hooks) {
  SheetCheck check(tables, path == "-" ? "standard input" : path);
  if (os::IsUnmatchedWildcard(path)) return check.Abandon(kNoFileMatches);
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
    if (hooks.output_on_terminal) hooks.progress.Erase();
    if (read.count == 0) return check.Finish();
    const bool fine = check.Feed({buffer.data(), read.count});
    if (hooks.dropped != nullptr) {
      hooks.dropped->clear();
    } else if (hooks.output_on_terminal) {
      // The section so far is on the screen before the line is drawn under it.
      FlushConsole();
    }
    hooks.progress.Note(
        read.count, hooks.dropped != nullptr || !hooks.output_on_terminal || ConsoleColumn() == 0);
    if (!fine) return check.Finish();
  }
}

void WriteTable(std::string_view text) {
  if (const auto failure = os::WriteStandardOutput(text)) {
    StopWith("standard output", MessageOf(*failure));
  }
}

// The teams on `teams` that no file of `paths` belongs to, in list order.
std::vector<std::string> MissingTeams(std::span<const std::string> paths,
                                      const std::vector<std::string>& teams) {
  std::vector<std::string> missing;
  for (const std::string& team : teams) {
    const bool sent = std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
      return path != "-" && SameTeam(TeamOfFile(path), team);
    });
    if (!sent) missing.push_back(team);
  }
  return missing;
}

bool OnTeamList(const std::string& path, const std::vector<std::string>& teams) {
  if (path == "-") return false;
  const std::string team = TeamOfFile(path);
  return std::any_of(teams.begin(), teams.end(),
                     [&](const std::string& listed) { return SameTeam(team, listed); });
}

}  // namespace

std::vector<std::string> ReadTeamListFile(const std::string& path) {
  const std::string label = ShownName(path);
  os::OpenResult source = os::OpenForReading(path);
  if (source.interrupted) StopForSignal();
  if (source.failure) StopWith(label, MessageOf(*source.failure));
  std::string text;
  std::vector<char> buffer(1 << 14);
  for (;;) {
    const os::ReadResult read = os::ReadSome(source.file, buffer);
    if (read.interrupted) StopForSignal();
    if (read.failure) StopWith(label, MessageOf(*read.failure));
    if (read.count == 0) break;
    text.append(buffer.data(), read.count);
    if (text.size() > kLargestTeamList) StopWith(label, "too large for a list of teams");
  }
  return ParseTeamList(text);
}

int CheckRound(std::span<const std::string> paths, const CodeTables& tables,
               const RoundOptions& options) {
  // The table stands in for the sections: they are made, to check each
  // sheet as velmor would, and dropped a read at a time.
  std::string dropped;
  if (options.table) {
    ConsoleSetup setup;
    setup.buffer = &dropped;
    StartConsole(setup);
    WriteTable(TableHeader());
  }
  RoundProgress progress(paths.size());
  const ReadHooks hooks{progress, os::StandardOutputIsTerminal(),
                        options.table ? &dropped : nullptr};
  std::vector<SheetOutcome> outcomes;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const std::string& path = paths[index];
    progress.StartSheet(index + 1, path);
    if (hooks.output_on_terminal) progress.Erase();
    if (!options.table) PrintSectionHeading(path);
    SheetOutcome outcome = CheckFile(path, tables, hooks);
    if (options.teams) outcome.on_team_list = OnTeamList(path, *options.teams);
    if (options.table) {
      FlushConsole();
      dropped.clear();
      if (hooks.output_on_terminal) progress.Erase();
      WriteTable(TableRow(path, outcome));
    }
    outcomes.push_back(std::move(outcome));
  }
  const std::vector<std::string> missing =
      options.teams ? MissingTeams(paths, *options.teams) : std::vector<std::string>{};
  progress.Erase();
  if (options.table) {
    for (const std::string& team : missing) WriteTable(MissingTeamRow(team));
    return CheckStatus(outcomes, missing.size());
  }
  PrintRoundSummary(paths, outcomes, missing, options.teams.has_value());
  FlushConsole();
  if (const std::optional<Failure> failure = ConsoleFailure()) {
    StopWith("standard output", MessageOf(*failure));
  }
  return CheckStatus(outcomes, missing.size());
}

}  // namespace velmor
