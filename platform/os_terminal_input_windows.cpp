// Keys from standard input and the console's raw mode through the Win32
// console API, behind platform/os_terminal.h. Typed characters are handed on
// as UTF-8 whatever the console's code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "platform/os_windows.h"

namespace velmor::os {

namespace {

using windows::IsConsole;

// The input mode found at the start, put back at every way out.
struct SavedInputMode {
  HANDLE input = nullptr;
  DWORD input_mode = 0;
  std::atomic<bool> input_changed{false};
  // A job runs: the console turns Ctrl-C into its control event.
  std::atomic<bool> job_keys{false};
};
SavedInputMode saved;

// Owns raw mode: the constructor saves and sets it, the destructor restores.
class RawModeGuard {
 public:
  RawModeGuard() {
    saved.input = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleMode(saved.input, &saved.input_mode) == 0) return;
    // Keys come one by one, unechoed, and Ctrl-C comes as a key.
    const DWORD raw = (saved.input_mode | ENABLE_EXTENDED_FLAGS) &
                      ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                          ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                          ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    if (SetConsoleMode(saved.input, raw) != 0) saved.input_changed = true;
  }
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;
  ~RawModeGuard() { RestoreTerminal(); }
};

// Standard input, read through one buffer so a key poll and a line read see
// the same stream; console keys arrive here already as code page 437 bytes.
struct InputBuffer {
  std::array<char, 4096> bytes{};
  std::size_t start = 0;
  std::size_t end = 0;
  bool exhausted = false;
  std::atomic<bool> break_key{false};
  // The screen buffer changed size since the editor last drew.
  bool resized = false;
  wchar_t high_surrogate = 0;
};
InputBuffer input;

void Push(char byte) {
  if (input.start == input.end) input.start = input.end = 0;
  if (input.end < input.bytes.size()) input.bytes[input.end++] = byte;
}

bool IsModifierKey(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// F11 and F12 have extended codes of their own, as the keyboard's BIOS gave them.
char ScanCodeOf(const KEY_EVENT_RECORD& key) {
  if (key.wVirtualKeyCode == VK_F11) return static_cast<char>(133);
  if (key.wVirtualKeyCode == VK_F12) return static_cast<char>(134);
  return static_cast<char>(key.wVirtualScanCode & 0xFF);
}

// A key press becomes its code page 437 byte, or a zero byte and its scan
// code when it has no character (or is an Alt+key, as the key poll expects).
void TakeKey(const KEY_EVENT_RECORD& key) {
  if (key.bKeyDown == 0 || IsModifierKey(key.wVirtualKeyCode)) return;
  const wchar_t character = key.uChar.UnicodeChar;
  const DWORD state = key.dwControlKeyState;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool control = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  // A surrogate pair comes as two key events; the high half waits for the low.
  if (character >= 0xD800 && character <= 0xDBFF) {
    input.high_surrogate = character;
    return;
  }
  char32_t code_point = character;
  if (character >= 0xDC00 && character <= 0xDFFF) {
    if (input.high_surrogate == 0) return;
    code_point = 0x10000 + ((static_cast<char32_t>(input.high_surrogate) - 0xD800) << 10) +
                 (character - 0xDC00);
  }
  input.high_surrogate = 0;
  for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat) {
    // Esc by its key, whatever character comes with it: Wine reports none.
    if (key.wVirtualKeyCode == VK_ESCAPE && !alt) {
      Push('\x1b');
    } else if (character == 0 || (alt && !control)) {
      Push('\0');
      Push(ScanCodeOf(key));
    } else {
      for (const char byte : windows::Utf8Of(code_point)) Push(byte);
    }
  }
}

// Reads the console events waiting and keeps the keys among them.
void TakeConsoleEvents(HANDLE console) {
  std::array<INPUT_RECORD, 64> records{};
  DWORD count = 0;
  if (ReadConsoleInputW(console, records.data(), static_cast<DWORD>(records.size()), &count) == 0) {
    input.exhausted = true;
    return;
  }
  for (DWORD index = 0; index < count; ++index) {
    if (records[index].EventType == KEY_EVENT) TakeKey(records[index].Event.KeyEvent);
    if (records[index].EventType == WINDOW_BUFFER_SIZE_EVENT) input.resized = true;
  }
}

}  // namespace

namespace windows {

bool RawModeIsOn() {
  return saved.input_changed;
}

bool JobKeysOn() {
  return saved.job_keys;
}

void NoteBreakKey() {
  input.break_key = true;
  SetEvent(WakeEvent());
}

void RestoreConsoleFromHandler() {
  if (saved.input_changed.exchange(false)) SetConsoleMode(saved.input, saved.input_mode);
  RestoreScreenMode();
}

}  // namespace windows

bool StandardInputIsTerminal() {
  return IsConsole(GetStdHandle(STD_INPUT_HANDLE));
}

bool BreakKeyWithoutTerminalInput() {
  // Ctrl-C is a key of the console window the program runs in, whatever
  // standard input is; with no console it never comes.
  return true;
}

bool ConsoleWindowIsOwn() {
  // A program started from a command prompt shares its console with it; one
  // that Explorer started is the console's only process.
  std::array<DWORD, 2> processes{};
  if (GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())) != 1) {
    return false;
  }
  return IsConsole(GetStdHandle(STD_INPUT_HANDLE)) && IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) &&
         IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

bool InputEndsWithCtrlZ() {
  return true;
}

std::string_view EndOfInputKeys() {
  return "Ctrl-Z then Enter";
}

InputByte ReadInputByte(int timeout_ms) {
  const HANDLE standard_input = GetStdHandle(STD_INPUT_HANDLE);
  const bool console = IsConsole(standard_input);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
  for (;;) {
    if (input.start < input.end) {
      return {InputEvent::kKey, static_cast<unsigned char>(input.bytes[input.start++])};
    }
    if (input.break_key) {
      // Keys typed before the Ctrl-C come first, as they would as keys.
      DWORD waiting_events = 0;
      if (console && GetNumberOfConsoleInputEvents(standard_input, &waiting_events) != 0 &&
          waiting_events > 0) {
        TakeConsoleEvents(standard_input);
        continue;
      }
      input.break_key = false;
      return {InputEvent::kKey, '\x03'};
    }
    if (input.exhausted) return {InputEvent::kEnded};
    if (PendingSignal() != 0) return {InputEvent::kSignalled};
    if (input.resized) {
      input.resized = false;
      return {InputEvent::kResized};
    }
    if (!console) {
      DWORD got = 0;
      if (ReadFile(standard_input, input.bytes.data(), static_cast<DWORD>(input.bytes.size()), &got,
                   nullptr) == 0 ||
          got == 0) {
        if (PendingSignal() != 0) return {InputEvent::kSignalled};
        // The end of a file or pipe, or a read error, ends the input alike.
        input.exhausted = true;
        return {InputEvent::kEnded};
      }
      input.start = 0;
      input.end = got;
      continue;
    }
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      const ULONGLONG now = GetTickCount64();
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    const std::array<HANDLE, 2> waiting{standard_input, windows::WakeEvent()};
    const DWORD count = waiting[1] != nullptr ? 2 : 1;
    const DWORD ready = WaitForMultipleObjects(count, waiting.data(), FALSE, wait);
    if (ready == WAIT_TIMEOUT) return {InputEvent::kTimedOut};
    if (ready == WAIT_OBJECT_0) {
      TakeConsoleEvents(standard_input);
    } else if (ready != WAIT_OBJECT_0 + 1) {
      input.exhausted = true;
    }
  }
}

void DiscardTypedInput() {
  input.start = input.end = 0;
  input.break_key = false;
  const HANDLE standard_input = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(standard_input)) FlushConsoleInputBuffer(standard_input);
}

void EnterRawMode() {
  static bool entered = false;
  if (entered || !StandardInputIsTerminal()) return;
  entered = true;
  static const RawModeGuard guard;
  (void)std::atexit(RestoreTerminal);
}

void RestoreTerminal() {
  windows::RestoreConsoleFromHandler();
}

void ForgetScreenChanges() {
  input.resized = false;
}

void InstallScreenSignalHandlers() {
  // Windows has no job control; a console resize comes as an input event.
  if (!saved.input_changed) return;
  DWORD mode = 0;
  if (GetConsoleMode(saved.input, &mode) != 0) {
    (void)SetConsoleMode(saved.input, mode | ENABLE_WINDOW_INPUT);
  }
}

void SuspendProgram() {
  // A Windows console has no job control: the suspend key is passed over.
}

void LetKeysSignal(bool on) {
  // While a job runs the console itself turns Ctrl-C into its control
  // event, which reaches the handler even while a read or a write waits.
  // With the answers from a file the console keeps its own modes, and its
  // Ctrl-C reaches the handler as the interrupt all the same.
  saved.job_keys = on;
  DWORD mode = 0;
  if (!saved.input_changed || GetConsoleMode(saved.input, &mode) == 0) return;
  mode = on ? mode | ENABLE_PROCESSED_INPUT : mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
  (void)SetConsoleMode(saved.input, mode);
}

void LetStopKeysSignal() {
  // A console has no job control: its keys stay raw.
}

void EraseBeforeStop(std::string_view /*bytes*/) {
  // A console program is never stopped.
}

double SecondsStopped() {
  return 0.0;
}

bool ScreenIsOurs() {
  // A console has no background jobs.
  return true;
}

}  // namespace velmor::os
