// A key check value: a short number that league members can read to each
// other to learn whether they hold the same tables.
#pragma once

#include <cstdint>
#include <string>

#include "encoder/code_tables.h"

namespace velmor {

/// A 64-bit hash of the 1280 positions of `tables`, table by table: the same
/// for every file that holds these tables, however it is laid out.
std::uint64_t KeyCheckValue(const CodeTables& tables);
/// The key check value as 16 upper-case hexadecimal digits in groups of four
/// ("1A2B-3C4D-5E6F-7081").
std::string KeyCheckText(const CodeTables& tables);

}  // namespace velmor
