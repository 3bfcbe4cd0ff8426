#include "velmor/line_editor.h"

#include <algorithm>

#include "base/control_sequences.h"
#include "base/utf8.h"
#include "text/screen_text.h"

namespace velmor {

namespace {

bool IsContinuation(const LineEditor& editor, std::size_t at) {
  return editor.utf8 && at < editor.text.size() &&
         IsUtf8Continuation(static_cast<unsigned char>(editor.text[at]));
}

// The start of the character before `at`, one UTF-8 sequence.
std::size_t PreviousCharacter(const LineEditor& editor, std::size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && IsContinuation(editor, at)) --at;
  return at;
}

// The end of the character at `at`, one UTF-8 sequence.
std::size_t NextCharacter(const LineEditor& editor, std::size_t at) {
  if (at >= editor.text.size()) return editor.text.size();
  ++at;
  while (at < editor.text.size() && IsContinuation(editor, at)) ++at;
  return at;
}

int ColumnsOf(const LineEditor& editor, std::size_t at, std::size_t next) {
  if (editor.columns == nullptr) return 1;
  return editor.columns(std::string_view(editor.text).substr(at, next - at));
}

// Whether the character at `at` takes no column of its own: a combining
// mark, which the terminal draws on the character before it.
bool Combines(const LineEditor& editor, std::size_t at) {
  return at < editor.text.size() && editor.columns != nullptr &&
         ColumnsOf(editor, at, NextCharacter(editor, at)) == 0;
}

// The start of what the cursor steps over to the left: a character with the
// marks that combine with it.
std::size_t PreviousBoundary(const LineEditor& editor, std::size_t at) {
  at = PreviousCharacter(editor, at);
  while (at > 0 && Combines(editor, at)) at = PreviousCharacter(editor, at);
  return at;
}

// The end of what the cursor steps over to the right, marks included.
std::size_t NextBoundary(const LineEditor& editor, std::size_t at) {
  at = NextCharacter(editor, at);
  while (Combines(editor, at)) at = NextCharacter(editor, at);
  return at;
}

// Screen cells from the start of the text to the first `bytes` bytes of it; a
// wide character that would not fit in a row's last column starts the next
// row. A cursor stands on the character that follows where it is drawn; text
// is drawn from behind the character before, and the terminal wraps it.
int CellsOf(const EditorView& view, const LineEditor& editor, std::size_t bytes,
            bool on_character = true) {
  int position = view.start;
  for (std::size_t at = 0; at < editor.text.size();) {
    if (at >= bytes && !on_character) break;
    const std::size_t next = NextBoundary(editor, at);
    const int columns = ColumnsOf(editor, at, next);
    if (columns == 2 && view.width > 1 && position % view.width == view.width - 1) ++position;
    if (at >= bytes) break;
    position += columns;
    at = next;
  }
  return position - view.start;
}

// A C1 control (U+0080 to U+009F, or a byte 0x80 to 0x9F without UTF-8),
// at any byte of the key, could drive the terminal, and a stray byte that is
// no UTF-8 character shows nothing.
bool IsControlOrStray(const LineEditor& editor, std::string_view key) {
  return ScreenSafeText(key, editor.utf8) != key;
}

bool MovesTheCursor(KeyName key) {
  switch (key) {
    case KeyName::kUp:
    case KeyName::kDown:
    case KeyName::kLeft:
    case KeyName::kRight:
    case KeyName::kHome:
    case KeyName::kEnd:
    case KeyName::kDelete:
    case KeyName::kCtrlA:
    case KeyName::kCtrlE:
      return true;
    default:
      return false;
  }
}

std::string MoveTo(EditorView& view, int target_cell) {
  if (target_cell == view.cursor_cell) return {};
  const int from = view.start + view.cursor_cell;
  const int from_row = from / view.width - (view.pending_wrap ? 1 : 0);
  const int to = view.start + target_cell;
  const int to_row = to / view.width;
  const int to_column = to % view.width;
  std::string moves;
  if (to_row < from_row) moves += sequence::CursorUp(from_row - to_row);
  if (to_row > from_row) moves += sequence::CursorDown(to_row - from_row);
  moves += sequence::kRowStart;
  if (to_column > 0) moves += sequence::CursorRight(to_column);
  view.cursor_cell = target_cell;
  view.pending_wrap = false;
  return moves;
}

}  // namespace

EditOutcome ApplyKey(LineEditor& editor, const Key& key) {
  // Without cursor movement the cursor stays behind the last character.
  if (editor.plain && MovesTheCursor(key.name)) return EditOutcome::kIgnored;
  switch (key.name) {
    case KeyName::kCharacter:
      if (key.text.empty() || IsControlOrStray(editor, key.text)) return EditOutcome::kIgnored;
      if (editor.text.size() + key.text.size() > kMaxAnswerLength) return EditOutcome::kRefused;
      editor.text.insert(editor.cursor, key.text);
      editor.cursor += key.text.size();
      break;
    case KeyName::kEnter:
      return EditOutcome::kEntered;
    case KeyName::kCtrlC:
      return EditOutcome::kBroken;
    case KeyName::kLeft:
      editor.cursor = PreviousBoundary(editor, editor.cursor);
      break;
    case KeyName::kRight:
      editor.cursor = NextBoundary(editor, editor.cursor);
      break;
    case KeyName::kHome:
    case KeyName::kCtrlA:
      editor.cursor = 0;
      break;
    case KeyName::kEnd:
    case KeyName::kCtrlE:
      editor.cursor = editor.text.size();
      break;
    case KeyName::kDelete:
      editor.text.erase(editor.cursor, NextBoundary(editor, editor.cursor) - editor.cursor);
      break;
    case KeyName::kCtrlU:
    case KeyName::kEscape:
      editor.text.clear();
      editor.cursor = 0;
      break;
    case KeyName::kBackspace: {
      const std::size_t previous = PreviousBoundary(editor, editor.cursor);
      editor.text.erase(previous, editor.cursor - previous);
      editor.cursor = previous;
      break;
    }
    default:
      return EditOutcome::kIgnored;
  }
  return EditOutcome::kChanged;
}

std::string RedrawLine(EditorView& view, const LineEditor& before, const LineEditor& after) {
  std::string bytes;
  if (before.text == after.text)
    return after.plain ? bytes : MoveTo(view, CellsOf(view, after, after.cursor));
  const auto mismatch =
      std::mismatch(before.text.begin(), before.text.end(), after.text.begin(), after.text.end());
  std::size_t common = static_cast<std::size_t>(mismatch.first - before.text.begin());
  // The redraw starts at the start of a character and the marks on it.
  while (common > 0 &&
         (IsContinuation(after, common) || Combines(after, common) || Combines(before, common))) {
    common = PreviousCharacter(after, common);
  }
  const int common_cells = CellsOf(view, after, common, false);
  const int before_cells = CellsOf(view, before, before.text.size());
  const int after_cells = CellsOf(view, after, after.text.size());
  if (after.plain) {
    // Each erased column: back, blank, back again.
    const int erased = before_cells - common_cells;
    for (int column = 0; column < erased; ++column) bytes += sequence::kRubOut;
  } else {
    bytes += MoveTo(view, common_cells);
    // Only a text that lost characters leaves something behind to erase; at a
    // waiting wrap the erase would hit the last character shown.
    if (after_cells < before_cells) bytes += sequence::kEraseBelow;
  }
  bytes.append(after.text, common);
  view.cursor_cell = after_cells;
  const int end = view.start + view.cursor_cell;
  view.pending_wrap = common < after.text.size() && end % view.width == 0;
  if (!after.plain) bytes += MoveTo(view, CellsOf(view, after, after.cursor));
  return bytes;
}

std::string MoveToEnd(EditorView& view, const LineEditor& editor) {
  if (editor.plain) return {};
  return MoveTo(view, CellsOf(view, editor, editor.text.size()));
}

std::string RedrawAll(EditorView& view, const LineEditor& editor, std::string_view prompt,
                      int width, bool in_place) {
  std::string bytes;
  if (editor.plain) {
    // A plain terminal keeps what it shows through a resize.
    if (in_place) return bytes;
    bytes += sequence::kRowStart;
  } else {
    // The rows above the cursor are counted as they were drawn.
    const int row = (view.start + view.cursor_cell) / view.width - (view.pending_wrap ? 1 : 0);
    if (in_place && row > 0) bytes += sequence::CursorUp(row);
    bytes += sequence::kRowStart;
    bytes += sequence::kEraseBelow;
  }
  bytes += prompt;
  bytes += editor.text;
  view.width = width;
  view.cursor_cell = CellsOf(view, editor, editor.text.size());
  const int end = view.start + view.cursor_cell;
  view.pending_wrap = end > 0 && end % view.width == 0;
  if (!editor.plain) bytes += MoveTo(view, CellsOf(view, editor, editor.cursor));
  return bytes;
}

}  // namespace velmor
