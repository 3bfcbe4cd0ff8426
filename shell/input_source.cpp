/*
 * Supplies the shell's answers and single keys from a terminal or a redirected stream. StartInput
 * chooses the route and the shared input state keeps it, so it has to run before the first read. A
 * terminal delivers decoded keys that a line editor builds into an answer; a redirected stream is
 * taken byte by byte, and the state carries over which line end bytes are still to be dropped.
 */
#include "shell/input_source.h"

#include "shell/console.h"
#include "shell/fatal.h"
#include "shell/keys.h"
#include "shell/line_editor.h"
#include "shell/os_process.h"
#include "shell/os_terminal.h"

namespace velmor {

namespace {

constexpr int kPauseMs = 250;

// What a redirected input may still owe to the line end just read.
enum class Skip { kNothing, kLineFeed, kLineEnd };

struct InputState {
  bool terminal = false;
  bool utf8 = false;
  Skip skip = Skip::kNothing;
};
InputState input;

// The debt in input.skip is cleared before each byte is judged, so it covers one byte. With
// kLineEnd set, CR LF A returns A: the CR turns the debt into kLineFeed, which then drops the LF.
// With N next instead, N is returned.
int NextRedirectedByte() {
  for (;;) {
    const int byte = os::ReadInputByte(-1);
    if (byte == os::kInputSignal) ActOnPendingSignal();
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

// A redirected answer is echoed as it is read, so the transcript reads like
// the screen would.
std::string ReadRedirectedLine() {
  std::string typed;
  for (bool first = true;; first = false) {
    const int byte = NextRedirectedByte();
    if (byte == os::kInputEnd) {
      // Only an end before the first byte is a failure; a last line without a line end still
      // counts as an answer.
      if (first) FatalError(Failure::kInputPastEndOfFile);
      break;
    }
    if (byte == control::kEnter) {
      // The CR ends the answer without waiting for a possible LF, which the next read drops.
      input.skip = Skip::kLineFeed;
      break;
    }
    if (byte == control::kLineFeed) break;
    if (byte == control::kCtrlC) {
      WriteConsole("*Break*");
      BreakProgram();
    }
    // Bytes past the limit are read but neither kept nor echoed, so they cannot spill into the
    // next answer.
    if (typed.size() < kMaxAnswerLength) {
      typed += static_cast<char>(byte);
      WriteConsole(std::string_view(&typed.back(), 1));
    }
  }
  ConsoleLineEnd();
  return typed;
}

// On a terminal the editor draws on the screen; when standard output is
// redirected it draws on the terminal and the transcript gets the answer.
std::string EditTerminalLine(std::string_view prompt) {
  const bool on_screen = ConsoleIsScreen();
  EditorView view;
  if (on_screen) {
    FlushConsole();
    view.width = ConsoleWidth();
    view.start = ConsoleColumn();
  } else {
    const std::string shown = std::string(prompt) + "? ";
    os::WriteScreen(RenderForScreen(shown, input.utf8));
    view.width = os::ScreenColumns();
    view.start = ColumnAfter(0, shown, view.width, true);
  }
  view.pending_wrap = view.start >= view.width;
  LineEditor editor;
  editor.utf8 = input.utf8;
  for (;;) {
    const std::string key = ReadTerminalKey();
    if (key.empty()) FatalError(Failure::kInputPastEndOfFile);
    // ApplyKey changes the editor in place, and RedrawLine needs the old state beside the new.
    const LineEditor before = editor;
    switch (ApplyKey(editor, key)) {
      case EditOutcome::kRefused:
        os::WriteScreen("\a");
        break;
      case EditOutcome::kIgnored:
        break;
      case EditOutcome::kChanged:
        os::WriteScreen(RedrawLine(view, before, editor));
        break;
      case EditOutcome::kEntered:
        os::WriteScreen(MoveToEnd(view, editor));
        if (!on_screen) {
          os::WriteScreen("\r\n");
          WriteConsole(editor.text);
        }
        ConsoleLineEnd();
        return editor.text;
      case EditOutcome::kBroken:
        os::WriteScreen(MoveToEnd(view, editor));
        if (!on_screen) {
          os::WriteScreen("*Break*");
          WriteConsole(editor.text);
        }
        WriteConsole("*Break*");
        BreakProgram();
    }
  }
}

}  // namespace

void StartInput() {
  input.terminal = os::StandardInputIsTerminal();
  input.utf8 = input.terminal && os::LocaleIsUtf8();
  if (input.terminal) os::EnterRawMode();
}

bool InputIsTerminal() {
  return input.terminal;
}

std::string ReadTypedLine(std::string_view prompt) {
  return input.terminal ? EditTerminalLine(prompt) : ReadRedirectedLine();
}

std::optional<std::string> NextKey() {
  if (input.terminal) {
    std::string key = ReadTerminalKey();
    // An empty key means no byte came or a signal is pending; Ctrl-@ is a single zero byte and
    // still counts.
    if (key.empty()) return std::nullopt;
    return key;
  }
  const int byte = NextRedirectedByte();
  if (byte == os::kInputEnd) return std::nullopt;
  return std::string(1, static_cast<char>(byte));
}

void SkipLineEndAfterKey() {
  if (!input.terminal) input.skip = Skip::kLineEnd;
}

void AwaitAnyKey() {
  os::SleepMilliseconds(kPauseMs);
  // Discarding after the pause keeps keys typed during it from ending the wait.
  os::DiscardTypedInput();
  (void)ReadTerminalKey();
}

}  // namespace velmor
