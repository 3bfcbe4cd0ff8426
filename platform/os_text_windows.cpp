// Text between Velmor's bytes and the UTF-16 of the Windows API: code page
// 437, UTF-8, and the names of files as the user gives them.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <array>

#include "base/cp437.h"
#include "base/utf8.h"
#include "platform/os_windows.h"

namespace velmor::os::windows {

namespace {

// The UTF-8 glyph of a code page 437 byte as one UTF-16 character; every
// glyph of the code page lies in the Basic Multilingual Plane.
wchar_t WideGlyph(unsigned char byte) {
  const std::string_view glyph = Cp437Glyph(byte);
  // A continuation byte carries six payload bits, so the mask drops its 10 marker.
  const auto unit = [&](std::size_t at) { return static_cast<unsigned char>(glyph[at]) & 0x3Fu; };
  const auto lead = static_cast<unsigned char>(glyph[0]);
  if (glyph.size() == 1) return static_cast<wchar_t>(lead);
  // For example, C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if (glyph.size() == 2) return static_cast<wchar_t>(((lead & 0x1Fu) << 6) | unit(1));
  return static_cast<wchar_t>(((lead & 0x0Fu) << 12) | (unit(1) << 6) | unit(2));
}

// Built on the first call and shared afterwards; as a function-local static its initialization
// runs once even if threads race to it.
const std::array<wchar_t, 256>& WideTable() {
  static const std::array<wchar_t, 256> table = [] {
    std::array<wchar_t, 256> built{};
    for (unsigned byte = 0; byte < 256; ++byte) {
      // Control bytes map to themselves rather than to their glyphs, so a tab or line feed in
      // converted text keeps its meaning.
      const bool control = byte < 0x20 || byte == 0x7F;
      built[byte] =
          control ? static_cast<wchar_t>(byte) : WideGlyph(static_cast<unsigned char>(byte));
    }
    return built;
  }();
  return table;
}

}  // namespace

std::wstring WideFromCp437(std::string_view text) {
  const auto& table = WideTable();
  std::wstring wide;
  wide.reserve(text.size());
  // The cast matters where char is signed: byte 0x82 would otherwise be a negative index.
  for (const char byte : text) wide += table[static_cast<unsigned char>(byte)];
  return wide;
}

// Typed at the console a name arrives as UTF-8, from a redirected file in
// code page 437; high bytes of code page 437 text seldom form valid UTF-8,
// so a name that does is read as UTF-8.
std::wstring WideName(const std::string& name) {
  // An empty name counts as ASCII too, which keeps it away from MultiByteToWideChar, where a
  // length of zero is an error.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
  if (!ascii) {
    // This call only measures. MB_ERR_INVALID_CHARS makes malformed UTF-8 return 0 instead of
    // substituting characters, and that failure selects code page 437: a lone byte 0x82 ends up
    // there, while C3 A9 is taken as one character.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                           static_cast<int>(name.size()), nullptr, 0);
    if (length > 0) {
      std::wstring wide(static_cast<std::size_t>(length), L'\0');
      (void)MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                static_cast<int>(name.size()), wide.data(), length);
      return wide;
    }
  }
  return WideFromCp437(name);
}

std::string Utf8Of(char32_t code_point) {
  std::string bytes;
  AppendUtf8(bytes, code_point);
  return bytes;
}

// The character at the start of `text`, or U+FFFD for one byte that starts
// no well-formed character.
std::pair<char32_t, std::size_t> FirstCharacter(std::string_view text) {
  const Utf8Character character = ReadUtf8(text);
  if (character.length == 0) return {0xFFFD, 1};
  return {character.code, character.length};
}

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  while (!text.empty()) {
    const auto [code_point, length] = FirstCharacter(text);
    if (code_point >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, giving the pair D83D DE00.
      wide += static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code_point);
    }
    text.remove_prefix(length);
  }
  return wide;
}

std::wstring WideScreenText(std::string_view text) {
  std::wstring wide = WideFromUtf8(text);
  for (wchar_t& unit : wide) {
    const bool control = unit < 0x20 || unit == 0x7F;
    // WideGlyph is called directly because WideTable would return the control unchanged. CR and LF
    // stay so that lines still break; an escape character becomes a glyph and cannot start a
    // sequence.
    if (control && unit != L'\r' && unit != L'\n') {
      unit = WideGlyph(static_cast<unsigned char>(unit));
    }
  }
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  // A failed measurement gives an empty string.
  std::string bytes(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) {
    (void)WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr,
                              nullptr);
  }
  return bytes;
}

}  // namespace velmor::os::windows
