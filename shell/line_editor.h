// The line editor behind a prompt on a terminal: the edited text, the keys
// that change it and the bytes that redraw it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

/// The longest answer a prompt takes, in bytes.
inline constexpr std::size_t kMaxAnswerLength = 255;

/// The text being typed and the cursor, a byte offset on a character boundary.
struct LineEditor {
  std::string text;
  std::size_t cursor = 0;
  bool utf8 = false;  // a UTF-8 sequence is one character
};

/// What a key did to the editor.
enum class EditOutcome { kChanged, kRefused, kIgnored, kEntered, kBroken };

/// Applies one key string (see KeyDecoder) to the editor.
EditOutcome ApplyKey(LineEditor& editor, std::string_view key);

/// Where the edited text stands on the screen and where the cursor is.
struct EditorView {
  int start = 0;  // column of the first character; the width when the row is full
  int width = 80;
  int cursor_cell = 0;        // characters from the start to the terminal's cursor
  bool pending_wrap = false;  // the cursor waits at the end of a full row
};

/// The bytes that bring the screen from showing `before` to showing `after`,
/// moving the cursor rather than reprinting; updates `view`.
std::string RedrawLine(EditorView& view, const LineEditor& before, const LineEditor& after);
/// The bytes that put the cursor behind the last character.
std::string MoveToEnd(EditorView& view, const LineEditor& editor);

}  // namespace velmor
