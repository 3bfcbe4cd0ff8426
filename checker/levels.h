// The level of a record: the text after its second comma, read as the value
// rule reads it, the common shapes without its detours.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmor {

/// The level the value rule gives `text`; refuses it as the value rule does.
std::int16_t ReadLevel(std::string_view text);
/// The same, for a `text` that ends a line in the input's buffer as
/// `TakeLinesInPlace` gives it, where the bytes that may be read after it let
/// a level read before be found by its text.
std::int16_t ReadLevelInBuffer(std::string_view text);

}  // namespace velmor
