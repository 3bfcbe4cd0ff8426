// Text as a terminal shows it: code page 437 as the screen's glyphs, words in
// the terminal's own character set, and where the cursor goes; nothing in
// the result can drive the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

/// `bytes` as a terminal may show them: in a UTF-8 locale each well-formed
/// character stays and every control character (C0, DEL and C1), like every
/// byte of a broken sequence, becomes "?"; in an 8-bit locale the control
/// bytes, 0x80 to 0x9F included, become "?".
std::string ScreenSafeText(std::string_view bytes, bool utf8);
/// The column after `bytes` are written from `column`: on a screen a character
/// past the last column wraps, and a full row waits to wrap until the next one.
int ColumnAfter(int column, std::string_view bytes, int width, bool screen);
/// Whether `bytes` are well-formed UTF-8 with at least one character beyond
/// ASCII: a sheet's line or an answer written as UTF-8, which no code page
/// 437 text of a team sheet is.
bool IsUtf8Text(std::string_view bytes);
/// The bytes a terminal receives for `bytes`, one line or part of one: code
/// page 437 as UTF-8 when `utf8`, control bytes as glyphs, LF as CR LF;
/// without UTF-8 in the locale's own character set, with "?" for what it
/// lacks and for every byte that could drive the terminal. UTF-8 text (see
/// IsUtf8Text) is shown as its characters instead, in the locale's set when
/// that is not UTF-8.
std::string RenderForScreen(std::string_view bytes, bool utf8);
/// The same with a LF shown as its glyph, for quoting a record on one line.
std::string QuoteForScreen(std::string_view bytes, bool utf8);
/// A file name or other word as a message shows it: each control byte
/// (line ends included) as "?", so that none can drive the terminal.
std::string ShownName(std::string_view bytes);

/// Where the 8-bit locale's form of a character comes from: given one UTF-8
/// character, that character in the locale's set, or nothing when it lacks
/// it. The program names it once at start-up; until then such a locale shows
/// "?" for every byte beyond ASCII.
using LocaleCharacterSource = std::optional<std::string> (*)(std::string_view utf8_character);
/// Takes `source` for the 8-bit forms that `RenderForScreen` gives from now on.
void UseLocaleCharacters(LocaleCharacterSource source);

}  // namespace velmor
