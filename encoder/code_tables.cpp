/*
 * Copies the flat table data into five tables, and checks tables for byte values held twice.
 */
#include "encoder/code_tables.h"

namespace velmor {

CodeTables BuiltInTables() {
  CodeTables tables{};
  std::size_t next = 0;
  for (CodeTable& table : tables) {
    for (std::uint8_t& entry : table) entry = kBuiltInTableData[next++];
  }
  return tables;
}

std::optional<std::string> PermutationFault(const CodeTables& tables) {
  for (std::size_t number = 0; number < tables.size(); ++number) {
    std::array<bool, kCodeTableSize> seen{};
    for (const std::uint8_t entry : tables[number]) {
      // With 256 entries and 256 possible values, no repeat means none is missing.
      if (seen[entry]) {
        return "table " + std::to_string(number + 1) + " holds " + std::to_string(entry) + " twice";
      }
      seen[entry] = true;
    }
  }
  return std::nullopt;
}

}  // namespace velmor
