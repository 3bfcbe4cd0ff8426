#include "velmor/input_source.h"

#include "base/control_sequences.h"
#include "io/fatal.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "text/console.h"
#include "text/screen_text.h"
#include "velmor/keys.h"
#include "velmor/line_editor.h"

namespace velmor {

namespace {

constexpr int kPauseMs = 250;
constexpr int kPauseStepMs = 10;

// What a redirected input may still owe to the line end just read.
enum class Skip { kNothing, kLineFeed, kLineEnd };

// The input source's state. StartInput sets what standard input is, once
// at start-up; the rest moves on with each key and answer read, and is
// never reset.
struct InputState {
  // What standard input is.
  bool terminal = false;
  bool utf8 = false;
  bool plain = false;  // the terminal takes no cursor movement
  // What the keys and answers read so far leave owed.
  Skip skip = Skip::kNothing;
  bool enter_owed = false;  // an Enter right after a key belongs to it
  std::string looked_at;    // bytes read ahead at the start, still to be taken
  bool examined = false;    // whether the start was looked at for a byte order mark
};
InputState input;

// The byte order marks that may begin a redirected input.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

// Whether the bytes read so far may still be the start of a byte order mark.
bool MayBeginMark(std::string_view seen) {
  for (const std::string_view mark : {kUtf8Mark, kUtf16LittleMark, kUtf16BigMark}) {
    if (seen.size() < mark.size() && mark.starts_with(seen)) return true;
  }
  return false;
}

// Reads ahead at the start of a redirected input, when the first answer is
// read and not before, so that a driver that waits for the first prompt sees
// it: a UTF-8 byte order mark is dropped, and a UTF-16 one refuses the input,
// as its bytes would make no answer. No more bytes are read than it takes to
// tell, so a script that sends its answers one at a time is not kept waiting.
void ExamineStartOfInput() {
  input.examined = true;
  while (MayBeginMark(input.looked_at)) {
    const os::InputByte read = os::ReadInputByte(-1);
    if (read.event == InputEvent::kSignalled) ActOnPendingSignal();
    if (read.event == InputEvent::kResized || read.event == InputEvent::kResumed) continue;
    if (read.event != InputEvent::kKey) break;
    input.looked_at += static_cast<char>(read.byte);
  }
  if (input.looked_at == kUtf8Mark) input.looked_at.clear();
  if (input.looked_at == kUtf16LittleMark || input.looked_at == kUtf16BigMark) {
    // The prompt's row is ended; nothing has been opened yet.
    ConsoleLineEnd();
    RefuseStart(
        "standard input is UTF-16 text, which velmor does not read; save the answers "
        "as UTF-8 or code page 437 text (in PowerShell: Set-Content -Encoding UTF8; in cmd.exe: "
        "type answers.txt > answers-437.txt)");
  }
}

// The next byte of a redirected input, or nothing at its end.
std::optional<unsigned char> NextRedirectedByte() {
  if (!input.examined) ExamineStartOfInput();
  for (;;) {
    os::InputByte read;
    if (input.looked_at.empty()) {
      read = os::ReadInputByte(-1);
    } else {
      read = {InputEvent::kKey, static_cast<unsigned char>(input.looked_at.front())};
      input.looked_at.erase(0, 1);
    }
    if (read.event == InputEvent::kSignalled) ActOnPendingSignal();
    if (read.event == InputEvent::kResized || read.event == InputEvent::kResumed) continue;
    if (read.event != InputEvent::kKey) return std::nullopt;
    const unsigned char byte = read.byte;
    const Skip skip = input.skip;
    input.skip = Skip::kNothing;
    if (skip == Skip::kLineEnd && byte == '\r') {
      input.skip = Skip::kLineFeed;
      continue;
    }
    if (skip != Skip::kNothing && byte == '\n') continue;
    return byte;
  }
}

// A redirected answer is echoed once it is read, so the transcript reads
// like the screen would.
std::string ReadRedirectedLine() {
  std::string typed;
  for (bool first = true;; first = false) {
    const std::optional<unsigned char> read = NextRedirectedByte();
    if (!read) {
      if (first) FatalError(Failure::kInputPastEndOfFile);
      break;
    }
    const char byte = static_cast<char>(*read);
    if (byte == control::kEnter) {
      input.skip = Skip::kLineFeed;
      break;
    }
    if (byte == control::kLineFeed) break;
    if (byte == control::kCtrlC) {
      WriteConsole(typed + "*Break*");
      BreakProgram();
    }
    if (typed.size() < kMaxAnswerLength) typed += byte;
  }
  // Echoed whole, so that a screen tells a UTF-8 answer from a code page
  // 437 one by all of its bytes.
  WriteConsole(typed);
  ConsoleLineEnd();
  return typed;
}

bool IsKey(const TerminalInput& read, KeyName name) {
  return read.event == InputEvent::kKey && read.key.name == name;
}

// Draws a question or the pause again on its row, after a stop and a resume.
void ShowAgain(std::string_view text) {
  FlushConsole();
  std::string erase(1, sequence::kRowStart);
  if (!input.plain) erase += sequence::kEraseBelow;
  os::WriteScreen(erase + RenderForScreen(text, input.utf8));
}

// The next key or event on the terminal, the end when it hangs up or a
// terminating signal arrives; the suspend key stops the program here, as in
// every terminal program, and an Enter owed to the key before is dropped.
TerminalInput NextTerminalInput() {
  for (;;) {
    TerminalInput read = ReadTerminalInput();
    if (IsKey(read, KeyName::kCtrlZ) && !os::InputEndsWithCtrlZ()) {
      os::SuspendProgram();
      continue;
    }
    const bool owed = input.enter_owed;
    if (read.event != InputEvent::kResized && read.event != InputEvent::kResumed) {
      input.enter_owed = false;
    }
    if (owed && IsKey(read, KeyName::kEnter)) continue;
    return read;
  }
}

// The editor draws on the terminal, which shows the console (standard output,
// or the copy of a redirected session); a redirected transcript gets the answer.
// What the screen needs once an answer is given: the cursor behind it; but
// when standard output is a pipe, whose reader (tee) shows the transcript,
// the drawn answer is wiped, for the transcript brings it again.
std::string LeaveAnswer(EditorView& view, const LineEditor& editor) {
  if (!ConsoleIsPiped()) return MoveToEnd(view, editor);
  LineEditor wiped = editor;
  wiped.text.clear();
  wiped.cursor = 0;
  return RedrawLine(view, editor, wiped);
}

std::string EditTerminalLine(std::string_view prompt, std::string_view offered) {
  FlushConsole();
  os::ForgetScreenChanges();
  const std::string shown_prompt = RenderForScreen(std::string(prompt) + "? ", input.utf8);
  EditorView view;
  view.width = os::ScreenColumns();
  // Prompts begin a row, and each of their bytes takes one column.
  view.start = static_cast<int>(prompt.size()) + 2;
  view.pending_wrap = view.start % view.width == 0;
  LineEditor editor;
  editor.utf8 = input.utf8;
  editor.plain = input.plain;
  if (input.utf8) editor.columns = os::CharacterColumns;
  if (!offered.empty() && offered.size() <= kMaxAnswerLength) {
    LineEditor typed = editor;
    typed.text = offered;
    typed.cursor = offered.size();
    os::WriteScreen(RedrawLine(view, editor, typed));
    editor = typed;
  }
  // On Windows, Ctrl-Z typed on an empty answer, then Enter.
  bool end_typed = false;
  for (;;) {
    const TerminalInput read = NextTerminalInput();
    if (read.event == InputEvent::kEnded) {
      ActOnPendingSignal();
      FatalError(Failure::kInputPastEndOfFile);
    }
    if (read.event == InputEvent::kResized || read.event == InputEvent::kResumed) {
      const bool in_place = read.event == InputEvent::kResized;
      os::WriteScreen(RedrawAll(view, editor, shown_prompt, os::ScreenColumns(), in_place));
      continue;
    }
    // The end of the input, as at the end of a script: Ctrl-D on an empty
    // answer, or on Windows Ctrl-Z then Enter, as every console program takes it.
    if (os::InputEndsWithCtrlZ()) {
      if (end_typed && read.key.name == KeyName::kEnter) FatalError(Failure::kInputPastEndOfFile);
      end_typed = read.key.name == KeyName::kCtrlZ && editor.text.empty();
      if (end_typed) continue;
    } else if (read.key.name == KeyName::kCtrlD && editor.text.empty()) {
      FatalError(Failure::kInputPastEndOfFile);
    }
    const LineEditor before = editor;
    switch (ApplyKey(editor, read.key)) {
      case EditOutcome::kRefused:
        os::WriteScreen(sequence::kBell);
        break;
      case EditOutcome::kIgnored:
        break;
      case EditOutcome::kChanged:
        os::WriteScreen(RedrawLine(view, before, editor));
        break;
      case EditOutcome::kEntered:
        os::WriteScreen(LeaveAnswer(view, editor));
        WriteConsoleShown(editor.text);
        ConsoleLineEnd();
        return editor.text;
      case EditOutcome::kBroken:
        os::WriteScreen(LeaveAnswer(view, editor));
        WriteConsoleShown(editor.text);
        WriteConsole("*Break*");
        BreakProgram();
    }
  }
}

}  // namespace

void StartInput() {
  input.terminal = os::StandardInputIsTerminal();
  input.utf8 = input.terminal && os::LocaleIsUtf8();
  input.plain = !os::ScreenMovesCursor();
  if (!input.terminal) return;
  os::EnterRawMode();
  os::InstallScreenSignalHandlers();
}

bool InputIsTerminal() {
  return input.terminal;
}

std::string ReadTypedLine(std::string_view prompt, std::string_view offered) {
  return input.terminal ? EditTerminalLine(prompt, offered) : ReadRedirectedLine();
}

std::optional<Key> NextKey(std::string_view question) {
  if (input.terminal) {
    for (;;) {
      const TerminalInput read = NextTerminalInput();
      if (read.event == InputEvent::kEnded) ActOnPendingSignal();
      // Ctrl-D is the end of the input, as at the end of a script; on
      // Windows it is a key like any other.
      if (read.event == InputEvent::kEnded ||
          (IsKey(read, KeyName::kCtrlD) && !os::InputEndsWithCtrlZ())) {
        return std::nullopt;
      }
      if (read.event == InputEvent::kResumed) {
        ShowAgain(question);
        continue;
      }
      if (read.event == InputEvent::kResized) continue;
      return read.key;
    }
  }
  const std::optional<unsigned char> byte = NextRedirectedByte();
  if (!byte) return std::nullopt;
  return KeyOfByte(*byte);
}

void SkipLineEndAfterKey() {
  if (input.terminal) {
    input.enter_owed = true;
  } else {
    input.skip = Skip::kLineEnd;
  }
}

bool AwaitAnyKey(std::string_view pause) {
  // Keys typed in the moment are dropped, but the stop and quit keys act at
  // once, as a terminal's own do.
  os::LetStopKeysSignal();
  for (int slept = 0; slept < kPauseMs && os::PendingSignal() == 0; slept += kPauseStepMs) {
    os::SleepMilliseconds(kPauseStepMs);
  }
  os::LetKeysSignal(false);
  if (os::PendingSignal() != 0) return false;
  os::DiscardTypedInput();
  for (;;) {
    const TerminalInput read = NextTerminalInput();
    if (os::PendingSignal() != 0) return false;
    if (read.event == InputEvent::kResumed) {
      ShowAgain(pause);
    } else if (read.event != InputEvent::kResized) {
      return true;
    }
  }
}

}  // namespace velmor
