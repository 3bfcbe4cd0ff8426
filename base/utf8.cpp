/*
 * Reads, writes and checks UTF-8. ReadUtf8 gets a sequence's length from Utf8LengthOf, joins its
 * bytes and refuses what is malformed; IsWellFormedUtf8 steps through a string by the lengths it
 * returns. AppendUtf8 does the reverse without checks, so a surrogate handed to it becomes bytes
 * that ReadUtf8 refuses.
 */
#include "base/utf8.h"

namespace velmor {

std::size_t Utf8LengthOf(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could begin only overlong forms, and bytes above 0xF4 only codes past 0x10FFFF,
  // so they give 0 as continuation bytes do.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Utf8Character ReadUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = Utf8LengthOf(lead);
  if (length == 0 || bytes.size() < length) return {};
  if (length == 1) return {lead, 1};
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Masks off the length bits: 0xC3 leaves 3, and a following 0xA8 makes (3 << 6) | 0x28 = 0xE8,
  // è.
  char32_t code = lead & (0x7Fu >> length);
  for (std::size_t at = 1; at < length; ++at) {
    const auto next = static_cast<unsigned char>(bytes[at]);
    if (!IsUtf8Continuation(next)) return {};
    code = (code << 6) | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and code points past Unicode's end are no characters.
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
  return {code, length};
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsWellFormedUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = ReadUtf8(bytes).length;
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

}  // namespace velmor
