// UTF-8, read and written in one place: what the terminal, the console and
// the line editor take and give.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

/// A character read from the start of some bytes, and how many bytes it took.
struct Utf8Character {
  char32_t code = 0;
  /// 0 when the bytes there form no well-formed character.
  std::size_t length = 0;
};

/// The well-formed character at the start of `bytes`: none (length 0) for a
/// stray or cut-short sequence, an overlong form, a surrogate or a code point
/// past Unicode's end.
Utf8Character ReadUtf8(std::string_view bytes);
/// How many bytes a character that starts with `lead` takes (1 to 4), or 0
/// for a byte that starts none.
std::size_t Utf8LengthOf(unsigned char lead);
/// Whether `byte` continues a character rather than starting one.
constexpr bool IsUtf8Continuation(unsigned char byte) {
  return (byte & 0xC0u) == 0x80u;
}
/// Appends the UTF-8 form of `code` to `out`.
void AppendUtf8(std::string& out, char32_t code);
/// Whether the whole of `bytes` is well-formed UTF-8.
bool IsWellFormedUtf8(std::string_view bytes);

}  // namespace velmor
