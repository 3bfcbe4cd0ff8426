/*
 * Turns the outcomes of checked sheets into words, a totals line and an exit status. SummaryWords
 * and TotalsLine test the fields in the same order, so a sheet's words agree with the count it
 * falls in.
 */
#include "decoder/check_summary.h"

#include <algorithm>

#include "shell/exit_status.h"

namespace velmor {

std::string SummaryWords(const SheetOutcome& outcome) {
  if (!outcome.decoded) return "not decoded: " + outcome.not_decoded_why;
  if (outcome.failing_value) return *outcome.failing_value;
  if (outcome.error_lines == 0) return "ok";
  return std::to_string(outcome.error_lines) + " errors";
}

std::string TotalsLine(std::span<const SheetOutcome> outcomes) {
  std::uint64_t ok = 0;
  std::uint64_t with_errors = 0;
  std::uint64_t refused = 0;
  std::uint64_t not_decoded = 0;
  // A sheet lands in exactly one count, so the four add up to the total: with 9 error lines and a
  // failing value it is refused only.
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
  return std::to_string(outcomes.size()) + (outcomes.size() == 1 ? " sheet: " : " sheets: ") +
         std::to_string(ok) + " ok, " + std::to_string(with_errors) + " with errors, " +
         std::to_string(refused) + " refused, " + std::to_string(not_decoded) + " not decoded";
}

int CheckStatus(std::span<const SheetOutcome> outcomes) {
  const auto any = [&](auto test) { return std::any_of(outcomes.begin(), outcomes.end(), test); };
  // Asked of the whole list first, so one undecoded file outweighs refused sheets wherever it
  // stands.
  if (any([](const SheetOutcome& outcome) { return !outcome.decoded; })) return kDecodeFailure;
  if (any([](const SheetOutcome& outcome) {
        return outcome.failing_value.has_value() || outcome.error_lines > 0;
      })) {
    return kDecodeSheetRefused;
  }
  return kDecodeSuccess;
}

}  // namespace velmor
