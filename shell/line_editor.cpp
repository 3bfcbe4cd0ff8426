// Escape sequences the editor sends:
//   ESC [ n A   cursor up n rows        ESC [ n B   cursor down n rows
//   ESC [ n C   cursor right n columns  ESC [ J     erase to the end of the screen
//   CR          cursor to column 0      BEL         beep (the editor's caller sends it)
#include "shell/line_editor.h"

#include <algorithm>

#include "shell/keys.h"

namespace velmor {

namespace {

// True only in UTF-8 mode for a byte of the form 10xxxxxx. With utf8 off no byte qualifies, so the
// boundary and cell helpers work byte by byte.
bool IsContinuation(const LineEditor& editor, std::size_t at) {
  return editor.utf8 && at < editor.text.size() &&
         (static_cast<unsigned char>(editor.text[at]) & 0xC0) == 0x80;
}

// Steps back over one whole character: in UTF-8 "aé" (61 C3 A9), offset 3 goes to 2, a
// continuation byte, then to 1.
std::size_t PreviousBoundary(const LineEditor& editor, std::size_t at) {
  // The offset is unsigned, so decrementing it at 0 would wrap around.
  if (at == 0) return 0;
  --at;
  while (at > 0 && IsContinuation(editor, at)) --at;
  return at;
}

std::size_t NextBoundary(const LineEditor& editor, std::size_t at) {
  if (at >= editor.text.size()) return editor.text.size();
  ++at;
  while (at < editor.text.size() && IsContinuation(editor, at)) ++at;
  return at;
}

// Screen cells taken by the first `bytes` bytes of the text.
int CellsOf(const LineEditor& editor, std::size_t bytes) {
  int cells = 0;
  for (std::size_t at = 0; at < bytes; ++at) {
    // A character counts as one cell, at its first byte: "aé" is 3 bytes but 2 cells.
    if (!IsContinuation(editor, at)) ++cells;
  }
  return cells;
}

bool IsTypedCharacter(std::string_view key) {
  // Unsigned, so that bytes from 0x80 up count as typed characters instead of comparing as
  // negative.
  const auto first = static_cast<unsigned char>(key.front());
  return (first >= 0x20 && first != static_cast<unsigned char>(control::kRubout)) &&
         !(key.size() == 2 && first == 0);
}

// Cells are turned into rows and columns relative to the row where the text starts, and the view
// is updated to match the returned bytes.
std::string MoveTo(EditorView& view, int target_cell) {
  if (target_cell == view.cursor_cell) return {};
  const int from = view.start + view.cursor_cell;
  // At a waiting wrap the division is already one row ahead of the cursor: start 2 plus 78 cells
  // at width 80 gives row 1, while the cursor is still on row 0.
  const int from_row = from / view.width - (view.pending_wrap ? 1 : 0);
  const int to = view.start + target_cell;
  const int to_row = to / view.width;
  const int to_column = to % view.width;
  std::string moves;
  if (to_row < from_row) moves += "\x1b[" + std::to_string(from_row - to_row) + "A";
  if (to_row > from_row) moves += "\x1b[" + std::to_string(to_row - from_row) + "B";
  // Starting from column 0 makes the column move independent of where the cursor was. A count of 0
  // would still move one column, hence the check below.
  moves += '\r';
  if (to_column > 0) moves += "\x1b[" + std::to_string(to_column) + "C";
  view.cursor_cell = target_cell;
  view.pending_wrap = false;
  return moves;
}

}  // namespace

EditOutcome ApplyKey(LineEditor& editor, std::string_view key) {
  if (key.empty()) return EditOutcome::kIgnored;
  if (key.size() == 2 && key[0] == '\0') {
    switch (key[1]) {
      case scan::kLeft:
        editor.cursor = PreviousBoundary(editor, editor.cursor);
        break;
      case scan::kRight:
        editor.cursor = NextBoundary(editor, editor.cursor);
        break;
      case scan::kHome:
        editor.cursor = 0;
        break;
      case scan::kEnd:
        editor.cursor = editor.text.size();
        break;
      case scan::kDelete:
        // At the end of the text the length is 0, so nothing is erased, yet the outcome is still
        // kChanged.
        editor.text.erase(editor.cursor, NextBoundary(editor, editor.cursor) - editor.cursor);
        break;
      default:
        return EditOutcome::kIgnored;
    }
    return EditOutcome::kChanged;
  }
  if (IsTypedCharacter(key)) {
    // The limit counts bytes and a key goes in whole or not at all: a two-byte character is
    // refused at 254 bytes.
    if (editor.text.size() + key.size() > kMaxAnswerLength) return EditOutcome::kRefused;
    editor.text.insert(editor.cursor, key);
    editor.cursor += key.size();
    return EditOutcome::kChanged;
  }
  switch (key[0]) {
    case control::kEnter:
    case control::kLineFeed:
      return EditOutcome::kEntered;
    case control::kCtrlC:
      return EditOutcome::kBroken;
    case control::kCtrlA:
      editor.cursor = 0;
      break;
    case control::kCtrlE:
      editor.cursor = editor.text.size();
      break;
    case control::kCtrlU:
    case control::kEscape:
      editor.text.clear();
      editor.cursor = 0;
      break;
    case control::kRubout:
    case control::kBackspace: {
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

// Reprints only from the first differing character. Turning "abcd" into "acd" moves to cell 1,
// erases, prints "cd", then moves back to the editor's cursor.
std::string RedrawLine(EditorView& view, const LineEditor& before, const LineEditor& after) {
  std::string bytes;
  if (before.text != after.text) {
    const auto mismatch =
        std::mismatch(before.text.begin(), before.text.end(), after.text.begin(), after.text.end());
    // Two characters can share their first bytes, as é (C3 A9) and è (C3 A8) do, so the loop below
    // backs up to print a whole character.
    std::size_t common = static_cast<std::size_t>(mismatch.first - before.text.begin());
    while (common > 0 && IsContinuation(after, common)) --common;
    bytes += MoveTo(view, CellsOf(after, common));
    // Only a text that lost characters leaves something behind to erase; at a
    // waiting wrap the erase would hit the last character shown.
    if (CellsOf(after, after.text.size()) < CellsOf(before, before.text.size())) bytes += "\x1b[J";
    bytes.append(after.text, common);
    view.cursor_cell = CellsOf(after, after.text.size());
    const int end = view.start + view.cursor_cell;
    // Only printing can leave a wrap waiting; when nothing was printed, the cursor was placed by a
    // move.
    view.pending_wrap = common < after.text.size() && end % view.width == 0;
  }
  bytes += MoveTo(view, CellsOf(after, after.cursor));
  return bytes;
}

std::string MoveToEnd(EditorView& view, const LineEditor& editor) {
  return MoveTo(view, CellsOf(editor, editor.text.size()));
}

}  // namespace velmor
