// The value rule on arbitrary bytes: a value or a fatal failure, nothing else,
// and the same outcome whatever the case of the letters, since records are
// read without an upper-case copy; and a record's level, read the quick way
// where its shape allows or found among the levels read before, is the value
// rule's, whether the record is read alone or from the input's buffer.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "checker/records.h"
#include "text/line_splitter.h"
#include "text/refusal.h"
#include "text/text_io.h"
#include "text/value_rule.h"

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
  // A line in the input's buffer holds no CR, NUL or Ctrl-Z, and is followed
  // by CR LF and bytes that may be read.
  const bool bufferable = text.find_first_of(std::string_view("\r\0\x1A", 3)) == text.npos;
  for (const bool in_buffer : {false, bufferable, bufferable}) {
    const std::string record = "ROSSI,D," + std::string(text);
    const std::string buffer = record + "\r\n" + std::string(velmor::kReadableAfterLine, '7');
    const std::string_view line(buffer.data(), record.size());
    std::optional<velmor::Failure> record_failure;
    velmor::ResetTallies();
    try {
      std::size_t checked = 0;
      if (in_buffer) {
        velmor::CheckSheetLines(std::span(&line, 1), checked);
      } else {
        velmor::ReadSheetRecord(line, 1);
      }
    } catch (const velmor::RefusedValue& end) {
      record_failure = end.failure;
    }
    if (record_failure != as_written.failure) std::abort();
    if (!record_failure &&
        velmor::Tallies().role_level[velmor::kDefender] != velmor::ToInteger(as_written.value)) {
      std::abort();
    }
  }
  return 0;
}
