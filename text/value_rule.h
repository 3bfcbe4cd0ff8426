// The value rule: how the text of a level becomes a 16-bit integer.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmor {

/// The value of the number at the start of `text` (0 when there is none);
/// refuses it (RefusedValue) with "Overflow" or "Type mismatch" when it must.
double ValueOf(std::string_view text);
/// The 16-bit integer nearest to `value`, halves to even; refuses it with
/// "Overflow" outside -32768.5 <= value < 32767.5.
std::int16_t ToInteger(double value);

}  // namespace velmor
