// The summary of a round's check: the words of each file's line, the totals
// and the exit status.
#include "decoder/check_summary.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exit_status.h"

namespace velmor {
namespace {

SheetOutcome Ok() {
  SheetOutcome outcome;
  outcome.decoded = true;
  return outcome;
}

// Only the count is set and problems stays empty, so the summary has just a number to show:
// WithErrors(9) reads "9 errors".
SheetOutcome WithErrors(std::uint64_t lines) {
  SheetOutcome outcome = Ok();
  outcome.error_lines = lines;
  return outcome;
}

SheetOutcome WithProblems(std::vector<std::string> problems) {
  // The count is taken from the vector before the next line moves it away; read afterwards, the
  // size could no longer be relied on.
  SheetOutcome outcome = WithErrors(problems.size());
  outcome.problems = std::move(problems);
  return outcome;
}

SheetOutcome Refused() {
  // Two error lines are set beside the failing value to show which one wins: the words are
  // "Overflow at record 5", and the totals count the sheet as refused, not as one with errors.
  SheetOutcome outcome = WithErrors(2);
  outcome.failing_value = "Overflow at record 5";
  outcome.failing_record = "NERI,D,99999";
  return outcome;
}

SheetOutcome NotDecoded(std::string why) {
  // decoded is left at its default here, unlike in Ok().
  SheetOutcome outcome;
  outcome.not_decoded_why = std::move(why);
  return outcome;
}

TEST(CheckSummary, WordsSayWhy) {
  EXPECT_EQ(SummaryWords(Ok()), "ok");
  EXPECT_EQ(SummaryWords(WithErrors(9)), "9 errors");
  EXPECT_EQ(SummaryWords(WithProblems({"Numero -portieri- invalido"})),
            "1 error: Numero -portieri- invalido");
  EXPECT_EQ(SummaryWords(WithProblems({"record 4 Ruolo non corretto", "Non ci sono 11 giocatori"})),
            "2 errors: record 4 Ruolo non corretto; Non ci sono 11 giocatori");
  // The failing value stands alone, without the two error lines or the failing record.
  EXPECT_EQ(SummaryWords(Refused()), "Overflow at record 5");
  EXPECT_EQ(SummaryWords(NotDecoded("File not found")), "not decoded: File not found");
  EXPECT_EQ(SummaryWords(NotDecoded("line 3, column 6")), "not decoded: line 3, column 6");
}

TEST(CheckSummary, TotalsAndStatus) {
  // Refused sheets and sheets with errors lead to the same status, even beside sheets that are ok.
  // One sheet that was not decoded outweighs them: the last case has all four kinds and expects
  // kDecodeFailure.
  const struct {
    std::vector<SheetOutcome> outcomes;
    std::string totals;
    int status;
  } cases[] = {
      {{Ok()}, "1 sheet: 1 ok, 0 with errors, 0 refused, 0 not decoded", kDecodeSuccess},
      {{Ok(), WithErrors(1)},
       "2 sheets: 1 ok, 1 with errors, 0 refused, 0 not decoded",
       kDecodeSheetRefused},
      {{Refused(), Ok(), Ok()},
       "3 sheets: 2 ok, 0 with errors, 1 refused, 0 not decoded",
       kDecodeSheetRefused},
      {{Ok(), WithErrors(3), Refused(), NotDecoded("wrong tables?")},
       "4 sheets: 1 ok, 1 with errors, 1 refused, 1 not decoded",
       kDecodeFailure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TotalsLine(c.outcomes), c.totals);
    // Several cases share a status, so the totals are printed to tell which one failed.
    EXPECT_EQ(CheckStatus(c.outcomes), c.status) << c.totals;
  }
}

}  // namespace
}  // namespace velmor
