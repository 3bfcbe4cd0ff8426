// The value rule on arbitrary bytes: a value or a fatal failure, nothing else.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "shell/value_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmor::fuzz::ObserveFatalFailures();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const double value = velmor::ValueOf(text);
    if (std::isnan(value) || std::isinf(value)) std::abort();
    const std::int16_t integer = velmor::ToInteger(value);
    if (std::fabs(value - integer) > 0.5) std::abort();
  } catch (const velmor::fuzz::Fatal& fatal) {
    if (fatal.failure != velmor::Failure::kOverflow &&
        fatal.failure != velmor::Failure::kTypeMismatch) {
      std::abort();
    }
  }
  return 0;
}
