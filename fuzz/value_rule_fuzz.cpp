// The value rule on arbitrary bytes: a value or a fatal failure, nothing else,
// and the same outcome whatever the case of the letters, since records are
// read without an upper-case copy; and a record's level, read the quick way
// where its shape allows, is the value rule's.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "checker/records.h"
#include "shell/fatal.h"
#include "shell/text_io.h"
#include "shell/value_rule.h"

namespace {

// The value of `text`, or the failure that ends the program.
struct Outcome {
  double value = 0.0;
  std::optional<velmor::Failure> failure;
};

Outcome OutcomeOf(std::string_view text) {
  Outcome outcome;
  try {
    outcome.value = velmor::ValueOf(text);
    if (std::isnan(outcome.value) || std::isinf(outcome.value)) std::abort();
    const std::int16_t integer = velmor::ToInteger(outcome.value);
    if (std::fabs(outcome.value - integer) > 0.5) std::abort();
  } catch (const velmor::RefusedValue& end) {
    if (end.failure != velmor::Failure::kOverflow &&
        end.failure != velmor::Failure::kTypeMismatch) {
      std::abort();
    }
    outcome.failure = end.failure;
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Outcome as_written = OutcomeOf(text);
  const Outcome upper = OutcomeOf(velmor::UpperCase(text));
  if (as_written.failure != upper.failure) std::abort();
  // The integer may be refused where the value is not, so compare values too.
  if (as_written.value != upper.value) std::abort();
  std::optional<velmor::Failure> record_failure;
  velmor::ResetTallies();
  try {
    velmor::ReadSheetRecord("ROSSI,D," + std::string(text), 1);
  } catch (const velmor::RefusedValue& end) {
    record_failure = end.failure;
  }
  if (record_failure != as_written.failure) std::abort();
  if (!record_failure &&
      velmor::Tallies().role_level[velmor::kDefender] != velmor::ToInteger(as_written.value)) {
    std::abort();
  }
  return 0;
}
