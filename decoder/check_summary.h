// The summary of a round's check: one line per file saying how its check
// came out and why, then a line of totals, and the exit status they make.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmor {

/// How the check of one file came out, as its summary line tells it.
struct SheetOutcome {
  bool decoded = false;
  /// Decodable, but most likely encoded with other tables than the ones used.
  bool wrong_tables = false;
  /// Why it was not decoded: "File not found", "line 3, column 6", "wrong tables?".
  std::string not_decoded_why;
  std::uint64_t error_lines = 0;
  /// The value that ended its check, as "Overflow at record 17".
  std::optional<std::string> failing_value;
  /// The record that held it, cut to a screen line's worth.
  std::string failing_record;
};

/// The words after a file's name on its summary line: "ok", "9 errors",
/// "Overflow at record 5", "not decoded: File not found". The record of a
/// failing value follows them, after ": ", in its safe screen form.
std::string SummaryWords(const SheetOutcome& outcome);
/// The line after the summary lines that counts the outcomes:
/// "4 sheets: 1 ok, 1 with errors, 1 refused, 1 not decoded".
std::string TotalsLine(std::span<const SheetOutcome> outcomes);
/// The exit status of a check: 1 when some file was not decoded, else 3
/// when some sheet broke a rule or held a failing value, else 0.
int CheckStatus(std::span<const SheetOutcome> outcomes);

}  // namespace velmor
