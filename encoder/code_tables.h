// The five code tables: the key that encoded files are written and read with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

/// How many tables there are, and how many positions each holds.
inline constexpr std::size_t kCodeTableCount = 5;
inline constexpr std::size_t kCodeTableSize = 256;

/// One table: the byte value at each position (position 1 is index 0).
using CodeTable = std::array<std::uint8_t, kCodeTableSize>;
/// The five tables, table 1 first.
using CodeTables = std::array<CodeTable, kCodeTableCount>;

/// The built-in tables as 1280 numbers, table by table, position by position.
extern const std::array<std::uint8_t, kCodeTableCount * kCodeTableSize> kBuiltInTableData;

/// The built-in tables.
CodeTables BuiltInTables();
/// What is wrong with `tables` ("table 3 holds 17 twice"), if any is not a
/// permutation of the 256 byte values.
std::optional<std::string> PermutationFault(const CodeTables& tables);

}  // namespace velmor
