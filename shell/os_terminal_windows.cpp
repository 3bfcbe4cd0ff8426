// The standard streams and the console through the Win32 console API,
// behind shell/os_terminal.h. Text is code page 437 above this layer and
// UTF-16 on the console, so it shows right whatever the console's code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <string>

#include "shell/os_files.h"
#include "shell/os_process.h"
#include "shell/os_terminal.h"
#include "shell/os_windows.h"

namespace velmor::os {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

HANDLE StandardHandle(DWORD which) {
  return GetStdHandle(which);
}

// The console modes found at the start, put back at every way out.
struct SavedModes {
  HANDLE input = nullptr;
  DWORD input_mode = 0;
  std::atomic<bool> input_changed{false};
  HANDLE screen = nullptr;
  DWORD screen_mode = 0;
  std::atomic<bool> screen_changed{false};
};
SavedModes saved;

// Owns raw mode: the constructor saves and sets it, the destructor restores.
class RawModeGuard {
 public:
  RawModeGuard() {
    saved.input = StandardHandle(STD_INPUT_HANDLE);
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
  // The low half of a surrogate pair was answered by its high half.
  if (character >= 0xDC00 && character <= 0xDFFF) return;
  for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat) {
    if (character == 0 || (alt && !control)) {
      Push('\0');
      Push(ScanCodeOf(key));
    } else {
      Push(windows::Cp437FromWide(character));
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
  }
}

// Console text written with the console API; the line editor's few escape
// sequences become cursor moves. The console does not wrap by itself: like
// a terminal, a line that fills the last column wraps when the next
// character comes, which is where the editor expects the cursor.
struct ScreenWriter {
  bool pending_wrap = false;
};
ScreenWriter writer;

void PrepareScreen(HANDLE console) {
  if (saved.screen_changed) return;
  if (GetConsoleMode(console, &saved.screen_mode) == 0) return;
  saved.screen = console;
  const DWORD mode = (saved.screen_mode | ENABLE_PROCESSED_OUTPUT) &
                     ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT);
  if (SetConsoleMode(console, mode) == 0) return;
  saved.screen_changed = true;
  // A program that never enters raw mode gives the console back at exit too.
  (void)std::atexit(RestoreTerminal);
}

void WriteWide(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    if (WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ==
            0 ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

void MoveCursor(HANDLE console, int rows, int columns) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info) == 0) return;
  COORD at = info.dwCursorPosition;
  at.Y = static_cast<SHORT>(std::clamp(at.Y + rows, 0, info.dwSize.Y - 1));
  at.X = static_cast<SHORT>(std::clamp(at.X + columns, 0, info.dwSize.X - 1));
  SetConsoleCursorPosition(console, at);
  writer.pending_wrap = false;
}

// Blanks from the cursor to the end of the window by writing spaces, which
// every console shows as it shows text, and puts the cursor back.
void EraseToEndOfScreen(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(console, &info) == 0) return;
  const COORD cursor = info.dwCursorPosition;
  const std::wstring blanks(static_cast<std::size_t>(info.dwSize.X), L' ');
  for (SHORT row = cursor.Y; row <= info.srWindow.Bottom; ++row) {
    const SHORT column = row == cursor.Y ? cursor.X : SHORT{0};
    SetConsoleCursorPosition(console, COORD{column, row});
    WriteWide(console, std::wstring_view(blanks).substr(static_cast<std::size_t>(column)));
  }
  SetConsoleCursorPosition(console, cursor);
}

// Writes printable text, wrapping at the last column only when more follows.
void WriteText(HANDLE console, std::wstring_view text) {
  while (!text.empty()) {
    if (writer.pending_wrap) {
      WriteWide(console, L"\r\n");
      writer.pending_wrap = false;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(console, &info) == 0) {
      WriteWide(console, text);
      return;
    }
    const auto room =
        static_cast<std::size_t>(std::max(info.dwSize.X - info.dwCursorPosition.X, 1));
    const std::size_t count = std::min(room, text.size());
    WriteWide(console, text.substr(0, count));
    if (count == room) writer.pending_wrap = true;
    text.remove_prefix(count);
  }
}

// Runs "ESC [ n A/B/C/J" and passes every other byte on as text.
void WriteToConsole(HANDLE console, std::string_view bytes) {
  PrepareScreen(console);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char byte = bytes[at];
    if (byte == '\x1b' && at + 1 < bytes.size() && bytes[at + 1] == '[') {
      std::size_t end = at + 2;
      int count = 0;
      while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') {
        count = std::min(count * 10 + (bytes[end] - '0'), 10000);
        ++end;
      }
      if (end == bytes.size()) break;
      const int amount = std::max(count, 1);
      switch (bytes[end]) {
        case 'A':
          MoveCursor(console, -amount, 0);
          break;
        case 'B':
          MoveCursor(console, amount, 0);
          break;
        case 'C':
          MoveCursor(console, 0, amount);
          break;
        case 'J':
          EraseToEndOfScreen(console);
          break;
        default:
          break;
      }
      at = end + 1;
      continue;
    }
    if (byte == '\r' || byte == '\n' || byte == '\a') {
      const wchar_t control = static_cast<wchar_t>(byte);
      WriteWide(console, std::wstring_view(&control, 1));
      if (byte != '\a') writer.pending_wrap = false;
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < bytes.size() && bytes[end] != '\x1b' && bytes[end] != '\r' && bytes[end] != '\n' &&
           bytes[end] != '\a') {
      ++end;
    }
    WriteText(console, windows::WideFromCp437(bytes.substr(at, end - at)));
    at = end;
  }
}

// Redirected streams get the bytes as they are: no CR or LF added or removed.
std::optional<DWORD> WriteBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0) {
      return GetLastError();
    }
    if (written == 0) return 0;
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

// The console the user types on: standard output when that is one, else the
// console's own screen.
HANDLE ScreenHandle() {
  static const HANDLE screen = [] {
    const HANDLE output = StandardHandle(STD_OUTPUT_HANDLE);
    if (IsConsole(output)) return output;
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }();
  return screen;
}

}  // namespace

namespace windows {

bool RawModeIsOn() {
  return saved.input_changed;
}

void NoteBreakKey() {
  input.break_key = true;
  SetEvent(WakeEvent());
}

void RestoreConsoleFromHandler() {
  if (saved.input_changed.exchange(false)) SetConsoleMode(saved.input, saved.input_mode);
  if (saved.screen_changed.exchange(false)) SetConsoleMode(saved.screen, saved.screen_mode);
}

}  // namespace windows

bool StandardInputIsTerminal() {
  return IsConsole(StandardHandle(STD_INPUT_HANDLE));
}

bool StandardOutputIsTerminal() {
  return IsConsole(StandardHandle(STD_OUTPUT_HANDLE));
}

int ScreenColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(ScreenHandle(), &info) != 0 && info.dwSize.X > 0) {
    return info.dwSize.X;
  }
  return 80;
}

std::optional<Failure> WriteStandardOutput(std::string_view bytes) {
  const HANDLE output = StandardHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(output)) {
    WriteToConsole(output, bytes);
    return std::nullopt;
  }
  const auto error_code = WriteBytes(output, bytes);
  if (!error_code) return std::nullopt;
  return *error_code == 0 ? Failure::kDeviceFault
                          : FailureOfSystemError(static_cast<int>(*error_code));
}

void WriteScreen(std::string_view bytes) {
  const HANDLE screen = ScreenHandle();
  if (IsConsole(screen)) WriteToConsole(screen, bytes);
}

void WriteStandardError(std::string_view bytes) {
  const HANDLE error = StandardHandle(STD_ERROR_HANDLE);
  if (IsConsole(error)) {
    WriteWide(error, windows::WideFromCp437(bytes));
    return;
  }
  (void)WriteBytes(error, bytes);
}

int ReadInputByte(int timeout_ms) {
  const HANDLE standard_input = StandardHandle(STD_INPUT_HANDLE);
  const bool console = IsConsole(standard_input);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeout_ms, 0));
  for (;;) {
    if (input.start < input.end) return static_cast<unsigned char>(input.bytes[input.start++]);
    if (input.break_key) {
      // Keys typed before the Ctrl-C come first, as they would as keys.
      DWORD waiting_events = 0;
      if (console && GetNumberOfConsoleInputEvents(standard_input, &waiting_events) != 0 &&
          waiting_events > 0) {
        TakeConsoleEvents(standard_input);
        continue;
      }
      input.break_key = false;
      return '\x03';
    }
    if (input.exhausted) return kInputEnd;
    if (PendingSignal() != 0) return kInputSignal;
    if (!console) {
      DWORD got = 0;
      if (ReadFile(standard_input, input.bytes.data(), static_cast<DWORD>(input.bytes.size()), &got,
                   nullptr) == 0 ||
          got == 0) {
        if (PendingSignal() != 0) return kInputSignal;
        // The end of a file or pipe, or a read error, ends the input alike.
        input.exhausted = true;
        return kInputEnd;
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
    if (ready == WAIT_TIMEOUT) return kInputTimeout;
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
  const HANDLE standard_input = StandardHandle(STD_INPUT_HANDLE);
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

bool LocaleIsUtf8() {
  // The console is written in UTF-16 from code page 437 by this layer, so
  // the text above it stays code page 437.
  return false;
}

}  // namespace velmor::os
