// The control sequences Velmor sends to a terminal, the one place they are
// spelled. The line editor, the input source and the progress line send
// them; on Windows the console layer carries them out itself.
//   ESC [ n A   cursor up n rows
//   ESC [ n B   cursor down n rows
//   ESC [ n C   cursor right n columns
//   ESC [ J     erase from the cursor to the end of the screen
//   CR          cursor to the start of its row
//   LF          cursor down a row (CR LF ends each line the console shows)
//   BS SP BS    blank the character before the cursor (a terminal without
//               cursor movement)
//   BEL         beep
#pragma once

#include <string>
#include <string_view>

namespace velmor::sequence {

/// ESC [, which begins every sequence that takes a count.
inline constexpr std::string_view kIntroducer = "\x1b[";
/// The final bytes after the introducer and the count.
inline constexpr char kCursorUpFinal = 'A';
inline constexpr char kCursorDownFinal = 'B';
inline constexpr char kCursorRightFinal = 'C';
inline constexpr char kEraseBelowFinal = 'J';
/// ESC [ J: erases from the cursor to the end of the screen.
inline constexpr std::string_view kEraseBelow = "\x1b[J";
static_assert(kEraseBelow.substr(0, 2) == kIntroducer && kEraseBelow[2] == kEraseBelowFinal);
/// CR: the cursor to the start of its row.
inline constexpr char kRowStart = '\r';
/// LF: the cursor down a row.
inline constexpr char kLineFeed = '\n';
/// BS SP BS: blanks the character before the cursor and stays there.
inline constexpr std::string_view kRubOut = "\b \b";
/// BEL: the terminal's beep.
inline constexpr std::string_view kBell = "\a";

/// ESC [ n A: the cursor up `rows` rows.
inline std::string CursorUp(int rows) {
  return std::string(kIntroducer) + std::to_string(rows) + kCursorUpFinal;
}
/// ESC [ n B: the cursor down `rows` rows.
inline std::string CursorDown(int rows) {
  return std::string(kIntroducer) + std::to_string(rows) + kCursorDownFinal;
}
/// ESC [ n C: the cursor right `columns` columns.
inline std::string CursorRight(int columns) {
  return std::string(kIntroducer) + std::to_string(columns) + kCursorRightFinal;
}

}  // namespace velmor::sequence
