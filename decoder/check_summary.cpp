/*
 * Puts the outcomes of checked sheets into words, counts and an exit status. SummaryWords and
 * TotalsLine test an outcome in the same order: not decoded, then a failing value, then error
 * lines, else ok. A new kind of outcome must therefore be added to both, and to CheckStatus, or
 * the lines and the status will disagree. Nothing is printed or kept here; callers get strings and
 * a number.
 */
#include "decoder/check_summary.h"

#include <algorithm>

#include "base/exit_status.h"

namespace velmor {

std::string ProblemList(const SheetOutcome& outcome) {
  std::string list;
  for (const std::string& problem : outcome.problems) {
    if (!list.empty()) list += "; ";
    list += problem;
  }
  // With two messages kept and three left out, the list reads "a; b; and 3 more error lines".
  if (outcome.problems_left_out > 0) {
    list += "; and " + std::to_string(outcome.problems_left_out) + " more error lines";
  }
  return list;
}

std::string SummaryWords(const SheetOutcome& outcome) {
  if (!outcome.decoded) return "not decoded: " + outcome.not_decoded_why;
  // A failing value hides the error lines counted before it.
  if (outcome.failing_value) return *outcome.failing_value;
  if (outcome.error_lines == 0) return "ok";
  std::string words =
      std::to_string(outcome.error_lines) + (outcome.error_lines == 1 ? " error" : " errors");
  // The number comes from error_lines, not from the list's length, so it includes the messages
  // left out.
  const std::string list = ProblemList(outcome);
  if (!list.empty()) words += ": " + list;
  return words;
}

std::string SummaryNotes(const SheetOutcome& outcome) {
  std::string notes;
  if (outcome.decoded && outcome.key_unchecked) notes += ": key not checked";
  if (!outcome.on_team_list) notes += ": not on the team list";
  return notes;
}

std::string TotalsLine(std::span<const SheetOutcome> outcomes, std::optional<std::size_t> missing) {
  std::uint64_t ok = 0;
  std::uint64_t with_errors = 0;
  std::uint64_t refused = 0;
  std::uint64_t not_decoded = 0;
  for (const SheetOutcome& outcome : outcomes) {
    if (!outcome.decoded) {
      ++not_decoded;
    } else if (outcome.failing_value) {
      ++refused;
    } else if (outcome.error_lines > 0) {
      ++with_errors;
    } else {
      ++ok;
    }
  }
  // Missing teams have no outcome, so they are added to the total: 4 outcomes and 1 missing make
  // "5 teams". A `missing` of 0 still selects "team" and prints "0 missing".
  const std::size_t count = outcomes.size() + missing.value_or(0);
  const std::string_view unit = missing ? " team" : " sheet";
  std::string line = std::to_string(count) + std::string(unit) + (count == 1 ? ": " : "s: ") +
                     std::to_string(ok) + " ok, " + std::to_string(with_errors) + " with errors, " +
                     std::to_string(refused) + " refused, " + std::to_string(not_decoded) +
                     " not decoded";
  if (missing) line += ", " + std::to_string(*missing) + " missing";
  return line;
}

// The gravest result wins, whatever the order of the files; no outcomes and none missing is a
// success.
int CheckStatus(std::span<const SheetOutcome> outcomes, std::size_t missing) {
  const auto any = [&](auto test) { return std::any_of(outcomes.begin(), outcomes.end(), test); };
  if (missing > 0) return kDecodeFailure;
  if (any([](const SheetOutcome& outcome) { return !outcome.decoded; })) return kDecodeFailure;
  if (any([](const SheetOutcome& outcome) {
        return outcome.failing_value.has_value() || outcome.error_lines > 0;
      })) {
    return kDecodeSheetRefused;
  }
  return kDecodeSuccess;
}

}  // namespace velmor
