#include "text/screen_text.h"

#include <algorithm>
#include <array>

#include "base/cp437.h"
#include "base/utf8.h"

namespace velmor {

namespace {

bool IsControl(unsigned code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// Where the 8-bit locale's forms come from; set once at start-up, before
// the first text is shown.
LocaleCharacterSource locale_characters = nullptr;

bool IsC0OrDelete(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// Bytes a terminal could take as a control, C1 ones included.
bool CouldDriveTheTerminal(unsigned char byte) {
  return IsC0OrDelete(byte) || (byte >= 0x80 && byte <= 0x9F);
}

// The locale's form of a byte that is no printable ASCII, or "?".
std::string LocaleGlyph(unsigned char byte) {
  if (IsC0OrDelete(byte) || locale_characters == nullptr) return "?";
  const auto shown = locale_characters(Cp437Glyph(byte));
  if (!shown || shown->empty() || std::any_of(shown->begin(), shown->end(), [](char c) {
        return CouldDriveTheTerminal(static_cast<unsigned char>(c));
      })) {
    return "?";
  }
  return *shown;
}

// What each code page 437 byte becomes in the locale's own character set.
const std::array<std::string, 256>& LocaleGlyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> table;
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
      table[byte] = byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte))
                                                : LocaleGlyph(static_cast<unsigned char>(byte));
    }
    return table;
  }();
  return glyphs;
}

constexpr std::string_view kLineEnd = "\r\n";

// A text of UTF-8 characters as the screen shows it: each character itself
// on a UTF-8 screen, else in the locale's set or "?"; a C0 control keeps its
// code page 437 glyph and a C1 one, which could drive the terminal, is "?".
// A LF is a line end, or when `quote`, its glyph.
std::string Utf8ForScreen(std::string_view bytes, bool utf8, bool quote) {
  std::string shown;
  shown.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Character character = ReadUtf8(bytes);
    const std::string_view text = bytes.substr(0, character.length);
    bytes.remove_prefix(character.length);
    if (character.code == '\n' && !quote) {
      shown += kLineEnd;
    } else if (character.code < 0x80) {
      const auto byte = static_cast<unsigned char>(character.code);
      shown += byte >= 0x20 && byte < 0x7F ? std::string(text)
               : utf8                      ? std::string(Cp437Glyph(byte))
                                           : LocaleGlyphs()[byte];
    } else if (character.code <= 0x9F) {
      shown += '?';
    } else if (utf8) {
      shown += text;
    } else {
      const auto in_locale = locale_characters != nullptr ? locale_characters(text) : std::nullopt;
      const bool safe = in_locale && !in_locale->empty() &&
                        std::none_of(in_locale->begin(), in_locale->end(), [](char c) {
                          return CouldDriveTheTerminal(static_cast<unsigned char>(c));
                        });
      shown += safe ? *in_locale : "?";
    }
  }
  return shown;
}

}  // namespace

std::string ScreenSafeText(std::string_view bytes, bool utf8) {
  std::string shown;
  shown.reserve(bytes.size());
  while (!bytes.empty()) {
    unsigned code = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 1;
    if (utf8) {
      const Utf8Character character = ReadUtf8(bytes);
      code = character.code;
      length = character.length;
      if (length == 0) {
        shown += '?';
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

int ColumnAfter(int column, std::string_view bytes, int width, bool screen) {
  for (const char byte : bytes) {
    if (byte == '\n') {
      column = 0;
    } else if (screen && column >= width) {
      column = 1;
    } else {
      ++column;
    }
  }
  return column;
}

bool IsUtf8Text(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; }) &&
         IsWellFormedUtf8(bytes);
}

std::string RenderForScreen(std::string_view bytes, bool utf8) {
  if (IsUtf8Text(bytes)) return Utf8ForScreen(bytes, utf8, false);
  std::string shown;
  shown.reserve(bytes.size());
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    if (byte == '\n') {
      shown += kLineEnd;
    } else if (byte >= 0x20 && byte < 0x7F) {
      shown += raw;
    } else if (utf8) {
      shown += Cp437Glyph(byte);
    } else {
      shown += LocaleGlyphs()[byte];
    }
  }
  return shown;
}

std::string QuoteForScreen(std::string_view bytes, bool utf8) {
  if (IsUtf8Text(bytes)) return Utf8ForScreen(bytes, utf8, true);
  std::string shown;
  for (const char raw : bytes) {
    const auto byte = static_cast<unsigned char>(raw);
    shown += byte == '\n' ? (utf8 ? std::string(Cp437Glyph(byte)) : LocaleGlyphs()[byte])
                          : RenderForScreen(std::string_view(&raw, 1), utf8);
  }
  return shown;
}

std::string ShownName(std::string_view bytes) {
  std::string shown(bytes);
  for (char& byte : shown) {
    if (IsC0OrDelete(static_cast<unsigned char>(byte))) byte = '?';
  }
  return shown;
}

void UseLocaleCharacters(LocaleCharacterSource source) {
  locale_characters = source;
}

}  // namespace velmor
