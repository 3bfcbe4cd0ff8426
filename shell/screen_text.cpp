/*
 * Replaces control characters and malformed UTF-8 with "?" before text reaches a terminal.
 * ScreenSafeText walks the bytes, using Utf8Character to size and decode each step in UTF-8 mode,
 * or one byte at a time otherwise. WriteMessageLine applies this only when standard error is a
 * terminal.
 */
#include "shell/screen_text.h"

#include "platform/os_terminal.h"

namespace velmor {

namespace {

bool IsControl(unsigned code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// The length of the well-formed UTF-8 character at the start of `bytes`, and
// its code point; 0 when the bytes there form none.
std::size_t Utf8Character(std::string_view bytes, unsigned& code) {
  // The caller must pass at least one byte.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  unsigned least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    // The least value catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t at = 1; at < length; ++at) {
    const auto next = static_cast<unsigned char>(bytes[at]);
    if ((next & 0xC0u) != 0x80u) return 0;
    // Each continuation byte adds six bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and code points past Unicode's end are no characters.
  if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string ScreenSafeText(std::string_view bytes, bool utf8) {
  std::string shown;
  shown.reserve(bytes.size());
  while (!bytes.empty()) {
    unsigned code = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 1;
    if (utf8) {
      length = Utf8Character(bytes, code);
      if (length == 0) {
        shown += '?';
        // Dropping just one byte lets decoding resume at the next character, so E2 41 shows as
        // "?A".
        bytes.remove_prefix(1);
        continue;
      }
    }
    if (IsControl(code)) {
      shown += '?';
    } else {
      shown.append(bytes.substr(0, length));
    }
    bytes.remove_prefix(length);
  }
  return shown;
}

void WriteMessageLine(std::string_view line) {
  std::string text =
      os::StandardErrorIsTerminal() ? ScreenSafeText(line, os::LocaleIsUtf8()) : std::string(line);
  // Added after the filtering, which would turn this line end into "?".
  text += '\n';
  os::WriteStandardError(text);
}

}  // namespace velmor
