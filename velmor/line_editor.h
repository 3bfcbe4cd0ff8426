// The line editor behind a prompt on a terminal: the edited text, the keys
// that change it and the bytes that redraw it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "velmor/keys.h"

namespace velmor {

/// The longest answer a prompt takes, in bytes.
inline constexpr std::size_t kMaxAnswerLength = 255;

/// The screen columns one character takes (for wide characters), given its bytes.
using ColumnsOfCharacter = int (*)(std::string_view character);

/// The text being typed and the cursor, a byte offset on a character boundary.
struct LineEditor {
  std::string text;
  std::size_t cursor = 0;
  bool utf8 = false;   // a UTF-8 sequence is one character
  bool plain = false;  // a terminal without cursor movement: typing and erasing at the end only
  ColumnsOfCharacter columns = nullptr;  // one column each when not given
};

/// What a key did to the editor.
enum class EditOutcome { kChanged, kRefused, kIgnored, kEntered, kBroken };

/// Applies one key to the editor.
EditOutcome ApplyKey(LineEditor& editor, const Key& key);

/// Where the edited text stands on the screen and where the cursor is; the
/// prompt before it begins a row.
struct EditorView {
  int start = 0;  // cells of the prompt, from the start of its row to the first character
  int width = 80;
  int cursor_cell = 0;        // characters from the start to the terminal's cursor
  bool pending_wrap = false;  // the cursor waits at the end of a full row
};

/// The bytes that bring the screen from showing `before` to showing `after`,
/// moving the cursor rather than reprinting; updates `view`.
std::string RedrawLine(EditorView& view, const LineEditor& before, const LineEditor& after);
/// The bytes that put the cursor behind the last character.
std::string MoveToEnd(EditorView& view, const LineEditor& editor);
/// The bytes that draw the shown `prompt` and the text again for `width`
/// columns: in place after a resize, or on the row the cursor stands on
/// after a resume; updates `view`.
std::string RedrawAll(EditorView& view, const LineEditor& editor, std::string_view prompt,
                      int width, bool in_place);

}  // namespace velmor
