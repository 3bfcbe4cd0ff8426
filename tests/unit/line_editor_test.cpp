#include <gtest/gtest.h>

#include "velmor/keys.h"
#include "velmor/line_editor.h"

namespace velmor {
namespace {

// Named keys carry no text; only typed characters do.
const Key kLeft{KeyName::kLeft, {}};
const Key kRight{KeyName::kRight, {}};
const Key kHome{KeyName::kHome, {}};
const Key kEnd{KeyName::kEnd, {}};
const Key kDelete{KeyName::kDelete, {}};
const Key kBackspace{KeyName::kBackspace, {}};
const Key kEnter{KeyName::kEnter, {}};
const Key kEscape{KeyName::kEscape, {}};
const Key kCtrlA{KeyName::kCtrlA, {}};
const Key kCtrlC{KeyName::kCtrlC, {}};
const Key kCtrlD{KeyName::kCtrlD, {}};
const Key kCtrlE{KeyName::kCtrlE, {}};
const Key kCtrlU{KeyName::kCtrlU, {}};
const Key kCtrlZ{KeyName::kCtrlZ, {}};
const Key kUp{KeyName::kUp, {}};
const Key kOther{KeyName::kOther, {}};

// A typed character, by its bytes.
Key T(std::string_view character) {
  return TypedKey(character);
}

// Starts from an empty line and drops the outcomes of ApplyKey. The utf8 flag is set before the
// first key because it decides which bytes are taken.
LineEditor Typed(const std::vector<Key>& keys, bool utf8 = true) {
  LineEditor editor;
  editor.utf8 = utf8;
  for (const Key& key : keys) ApplyKey(editor, key);
  return editor;
}

TEST(LineEditor, EditingKeys) {
  struct Case {
    std::vector<Key> keys;
    std::string text;
    std::size_t cursor;
  };
  // The cursor counts bytes, not characters. In the second case it goes from 3 back to 1, and the
  // x put there moves it to 2. Left over a two-byte character moves it by two, as in the case of
  // two such characters, where it ends at 2. In the last case the controls U+009B and U+0085 and
  // the stray bytes are dropped and U+00A0 is kept, so "a" and two bytes give 3.
  const Case cases[] = {
      {{T("a"), T("b"), T("c")}, "abc", 3},
      {{T("a"), T("b"), T("c"), kLeft, kLeft, T("x")}, "axbc", 2},
      {{T("a"), T("b"), kBackspace}, "a", 1},
      {{T("a"), T("b"), kBackspace, kBackspace, kBackspace}, "", 0},
      {{T("a"), T("b"), T("c"), kHome, kDelete}, "bc", 0},
      {{T("a"), T("b"), T("c"), kCtrlA, T("x"), kCtrlE, T("y")}, "xabcy", 5},
      {{T("a"), T("b"), kHome, kRight, T("-"), kEnd, T("!")}, "a-b!", 4},
      {{T("a"), T("b"), kCtrlU, T("c")}, "c", 1},
      {{T("a"), T("b"), kEscape, T("c")}, "c", 1},
      {{T("a"), kLeft, kLeft, kRight, kRight, kRight}, "a", 1},
      {{T("a"), kCtrlD, kOther, kCtrlZ, kUp, kOther}, "a", 1},
      {{T("s"), T("\xc3\xa8"), T("x"), kLeft, kBackspace}, "sx", 1},
      {{T("\xc3\xa8"), T("\xc3\xa8"), kLeft, kDelete}, "\xc3\xa8", 2},
      {{T("a"), T("\xc2\x9b"), T("\xc2\x85"), T("\x9b"), T("\xff"), T("\xc2\xa0")}, "a\xc2\xa0", 3},
  };
  for (const Case& c : cases) {
    const LineEditor editor = Typed(c.keys);
    EXPECT_EQ(editor.text, c.text) << c.text;
    EXPECT_EQ(editor.cursor, c.cursor) << c.text;
  }
}

TEST(LineEditor, EnterAndBreak) {
  LineEditor editor;
  EXPECT_EQ(ApplyKey(editor, kEnter), EditOutcome::kEntered);
  EXPECT_EQ(ApplyKey(editor, kCtrlC), EditOutcome::kBroken);
  EXPECT_EQ(ApplyKey(editor, kOther), EditOutcome::kIgnored);
}

TEST(LineEditor, RefusesPast255Bytes) {
  LineEditor editor;
  for (std::size_t n = 0; n < kMaxAnswerLength; ++n)
    ASSERT_EQ(ApplyKey(editor, T("a")), EditOutcome::kChanged);
  EXPECT_EQ(ApplyKey(editor, T("b")), EditOutcome::kRefused);
  editor.text.pop_back();
  // The text was shortened behind the editor's back, so the cursor has to be brought back to its
  // end. One byte is now free, and the next character needs two.
  editor.cursor = editor.text.size();
  EXPECT_EQ(ApplyKey(editor, T("\xc3\xa8")), EditOutcome::kRefused)
      << "a character is kept whole or not at all";
  EXPECT_EQ(editor.text.size(), kMaxAnswerLength - 1);
}

// Redraws as the screen receives them, starting after a prompt at column 14.
struct Screen {
  // The text starts at column 14 of a 20-column row, which leaves six cells before it wraps.
  EditorView view{14, 20, 0, false};
  LineEditor editor;
  std::string Press(const Key& key) {
    // The state before the key is copied because RedrawLine works from the difference between the
    // two. It also updates the view, so a press must not skip it.
    const LineEditor before = editor;
    ApplyKey(editor, key);
    return RedrawLine(view, before, editor);
  }
};

TEST(RedrawLine, MovesTheCursorInsteadOfReprinting) {
  Screen screen;
  EXPECT_EQ(screen.Press(T("a")), "a");
  EXPECT_EQ(screen.Press(T("b")), "b");
  // The cursor is placed by a return and a move right to an absolute column: 14 for the prompt
  // plus 1 for the "a".
  EXPECT_EQ(screen.Press(kLeft), "\r\x1b[15C");
  EXPECT_EQ(screen.Press(T("x")), "xb\r\x1b[16C");
  // From column 16 the cursor goes back to 15, the rest is erased, the "b" is printed again and
  // the cursor returns to 15, before the "b".
  EXPECT_EQ(screen.Press(kBackspace), "\r\x1b[15C\x1b[Jb\r\x1b[15C");
  EXPECT_EQ(screen.Press(kEnd), "\r\x1b[16C");
  EXPECT_EQ(screen.Press(kEscape), "\r\x1b[14C\x1b[J");
}

TEST(RedrawLine, FollowsTheTextAcrossWrappedRows) {
  Screen screen;
  std::string sent;
  for (int n = 0; n < 6; ++n) sent += screen.Press(T("a"));
  EXPECT_EQ(sent, "aaaaaa");  // fills the row: the cursor waits to wrap
  EXPECT_TRUE(screen.view.pending_wrap);
  EXPECT_EQ(screen.Press(T("b")), "b");  // the terminal wraps it to the next row
  // Seven cells after column 14 end on the second row at column 1. Home therefore goes up a row
  // and right to 14, and End reverses it.
  EXPECT_EQ(screen.Press(kHome), "\x1b[1A\r\x1b[14C");
  EXPECT_EQ(screen.Press(kEnd), "\x1b[1B\r\x1b[1C");
  EXPECT_EQ(screen.Press(kBackspace), "\r\x1b[J");  // back to the start of the second row
}

TEST(LineEditor, C1ControlWithoutUtf8IsIgnored) {
  // Without UTF-8, 0x85 and 0x9b are control characters by themselves, while 0xe8 is a letter and
  // stays.
  EXPECT_EQ(Typed({T("a"), T("\x9b"), T("\x85"), T("\xe8")}, false).text, "a\xe8");
  // A key of two bytes, as a UTF-8 terminal pastes U+009B, is tested whole.
  EXPECT_EQ(Typed({T("\xc2\x9b"), T("\xe8\x85"), T("\xc2\xa0")}, false).text, "\xc2\xa0");
}

// No column for the combining acute accent U+0301, one for any other.
int NoneForTheAccent(std::string_view character) {
  return character.starts_with("\xcc\x81") ? 0 : 1;
}

TEST(LineEditor, CombiningMarkGoesWithTheCharacterBeforeIt) {
  const Key kAccent = T("\xcc\x81");
  struct Case {
    std::vector<Key> keys;
    std::string text;
    std::size_t cursor;
  };
  // A mark moves and is deleted together with the character before it. In the first case two Lefts
  // pass "x" and then the whole accented "e", so Z lands at 0. In the second one Backspace removes
  // four or more bytes' worth of marks and letter at once. In the fourth, Right passes three bytes
  // and Z makes the cursor 4.
  const Case cases[] = {
      {{T("e"), kAccent, T("x"), kLeft, kLeft, T("Z")}, "Ze\xcc\x81x", 1},
      {{T("e"), kAccent, kAccent, kBackspace}, "", 0},
      {{T("a"), T("e"), kAccent, kHome, kRight, kDelete}, "a", 1},
      {{T("e"), kAccent, kHome, kRight, T("Z")}, "e\xcc\x81Z", 4},
      // A mark with nothing before it stands alone.
      {{kAccent, T("x"), kHome, kRight, T("Z")}, "\xcc\x81Zx", 3},
  };
  for (const Case& c : cases) {
    LineEditor editor;
    editor.utf8 = true;
    // Set before the first key, since the editor needs the widths to know which characters belong
    // together.
    editor.columns = NoneForTheAccent;
    for (const Key& key : c.keys) ApplyKey(editor, key);
    EXPECT_EQ(editor.text, c.text) << c.text;
    EXPECT_EQ(editor.cursor, c.cursor) << c.text;
  }
}

TEST(RedrawLine, MarkTypedOnACharacterRedrawsFromThatCharacter) {
  Screen screen;
  screen.editor.utf8 = true;
  screen.editor.columns = NoneForTheAccent;
  screen.Press(T("e"));
  screen.Press(T("x"));
  screen.Press(kLeft);
  // The cursor stood at column 15, after the "e". The "e" is printed again from 14 with its mark,
  // then the "x", and the cursor returns to 15 because the mark takes no column.
  EXPECT_EQ(screen.Press(T("\xcc\x81")), "\r\x1b[14Ce\xcc\x81x\r\x1b[15C");
}

// Two columns for a three-byte character, one for any other.
int WideWhenThreeBytes(std::string_view character) {
  return character.size() == 3 ? 2 : 1;
}

TEST(RedrawLine, WideCharacterTakesTwoColumnsAndNeverSplitsOverTwoRows) {
  Screen screen;
  screen.editor.utf8 = true;
  screen.editor.columns = WideWhenThreeBytes;
  for (int n = 0; n < 5; ++n) screen.Press(T("a"));  // the row's last column is left
  // The terminal puts it on the next row.
  EXPECT_EQ(screen.Press(T("\xe6\xbc\xa2")), "\xe6\xbc\xa2");
  // The position before the wide character counts as column 0 of the second row, where it is
  // drawn, not as the empty column 19 it left behind.
  EXPECT_EQ(screen.Press(kLeft), "\r");
  EXPECT_EQ(screen.Press(kRight), "\r\x1b[2C");
  EXPECT_EQ(screen.Press(kHome), "\x1b[1A\r\x1b[14C");
}

TEST(RedrawLine, PlainTerminalErasesWithBackspaceAndMovesNothing) {
  Screen screen;
  screen.editor.plain = true;
  EXPECT_EQ(screen.Press(T("a")), "a");
  EXPECT_EQ(screen.Press(T("b")), "b");
  EXPECT_EQ(screen.Press(kLeft), "");
  EXPECT_EQ(screen.Press(kCtrlA), "");
  // Left and Ctrl+A moved nothing in the text either, so "c" goes to the end, and the Ctrl+U below
  // has two characters left to rub out.
  EXPECT_EQ(screen.Press(T("c")), "c");
  EXPECT_EQ(screen.Press(kBackspace), "\b \b");
  EXPECT_EQ(screen.Press(kCtrlU), "\b \b\b \b");
  EXPECT_EQ(screen.editor.text, "");
}

TEST(RedrawAll, DrawsPromptAndTextForTheNewWidth) {
  Screen screen;
  for (int n = 0; n < 10; ++n) screen.Press(T("a"));  // 24 cells at 20 columns: row 1
  screen.Press(kLeft);
  // RedrawAll gets its own copy of the view in each case, so that both start from the cursor on
  // row 1.
  EditorView resized = screen.view;
  // With true it first goes up from the cursor's row to the row of the prompt; with false, below,
  // it starts on the row where the cursor is. The cursor's cell is 14 + 9 = 23, which is column 3
  // both at 10 and at 20 columns.
  EXPECT_EQ(RedrawAll(resized, screen.editor, "Input  file ? ", 10, true),
            "\x1b[1A\r\x1b[JInput  file ? aaaaaaaaaa\r\x1b[3C");
  EditorView resumed = screen.view;
  EXPECT_EQ(RedrawAll(resumed, screen.editor, "Input  file ? ", 20, false),
            "\r\x1b[JInput  file ? aaaaaaaaaa\r\x1b[3C");
  screen.editor.plain = true;
  EXPECT_EQ(RedrawAll(resized, screen.editor, "P? ", 10, true), "");
  EXPECT_EQ(RedrawAll(resized, screen.editor, "P? ", 10, false), "\rP? aaaaaaaaaa");
}

}  // namespace
}  // namespace velmor
