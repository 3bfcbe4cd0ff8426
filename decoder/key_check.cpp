#include "decoder/key_check.h"

namespace velmor {

std::uint64_t KeyCheckValue(const CodeTables& tables) {
  // FNV-1a over the positions, then a finalizer that spreads every input bit
  // over the whole value, so that keys one swap apart differ everywhere.
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const CodeTable& table : tables) {
    for (const std::uint8_t byte : table) {
      hash ^= byte;
      hash *= 0x100000001B3u;
    }
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53u;
  hash ^= hash >> 33;
  return hash;
}

std::string KeyCheckText(const CodeTables& tables) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const std::uint64_t value = KeyCheckValue(tables);
  std::string text;
  for (int nibble = 15; nibble >= 0; --nibble) {
    text += kDigits[(value >> (4 * nibble)) & 0xFu];
    if (nibble % 4 == 0 && nibble > 0) text += '-';
  }
  return text;
}

}  // namespace velmor
