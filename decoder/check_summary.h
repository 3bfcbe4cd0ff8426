// The summary of a round's check: one line per file saying how its check
// came out and why, then a line of totals, and the exit status they make.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "checker/records.h"

namespace velmor {

/// How the check of one file came out, as its summary line tells it.
struct SheetOutcome {
  bool decoded = false;
  /// Decodable, but most likely encoded with other tables than the ones used.
  bool wrong_tables = false;
  /// Too few of its characters recur to tell whether the key was its own.
  bool key_unchecked = false;
  /// Why it was not decoded: "File not found", "line 3, column 6", "wrong tables?".
  std::string not_decoded_why;
  std::uint64_t error_lines = 0;
  /// The messages of its error lines in the order of its section, without
  /// "*ERROR* ", a record's with its number: "record 4 Ruolo non corretto".
  std::vector<std::string> problems;
  /// Error lines past those that `problems` has room for.
  std::uint64_t problems_left_out = 0;
  /// The value that ended its check, as "Overflow at record 17".
  std::optional<std::string> failing_value;
  /// The record that held it, cut to a screen line's worth.
  std::string failing_record;
  /// The tallies of a sheet checked to its end with its own tables.
  std::optional<SheetTallies> tallies;
  /// False when a team list was given and the sheet's team is not on it.
  bool on_team_list = true;
};

/// The words after a file's name on its summary line: "ok", "1 error:
/// Numero -portieri- invalido", "Overflow at record 5", "not decoded: File
/// not found". The record of a failing value follows them, after ": ", in
/// its safe screen form, and then SummaryNotes.
std::string SummaryWords(const SheetOutcome& outcome);
/// What ends a file's summary line after its words and record: ": key not
/// checked", ": not on the team list", or nothing.
std::string SummaryNotes(const SheetOutcome& outcome);
/// The messages of a sheet's error lines joined by "; ", as its summary line
/// lists them.
std::string ProblemList(const SheetOutcome& outcome);
/// The line after the summary lines that counts the outcomes:
/// "4 sheets: 1 ok, 1 with errors, 1 refused, 1 not decoded"; with a team
/// list, "5 teams: ..., 1 missing", `missing` counting its teams with no sheet.
std::string TotalsLine(std::span<const SheetOutcome> outcomes,
                       std::optional<std::size_t> missing = std::nullopt);
/// The exit status of a check: 1 when some file was not decoded or some team
/// is missing, else 3 when some sheet broke a rule or held a failing value,
/// else 0.
int CheckStatus(std::span<const SheetOutcome> outcomes, std::size_t missing = 0);

}  // namespace velmor
