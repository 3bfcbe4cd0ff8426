// The value rule on arbitrary bytes: a value or a fatal failure, nothing else.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "shell/fatal.h"
#include "shell/value_rule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const double value = velmor::ValueOf(text);
    if (std::isnan(value) || std::isinf(value)) std::abort();
    const std::int16_t integer = velmor::ToInteger(value);
    if (std::fabs(value - integer) > 0.5) std::abort();
  } catch (const velmor::RefusedValue& end) {
    if (end.failure != velmor::Failure::kOverflow &&
        end.failure != velmor::Failure::kTypeMismatch) {
      std::abort();
    }
  }
  return 0;
}
