// The standard streams and the console through the Win32 console API,
// behind platform/os_terminal.h. Screen text is UTF-8 above this layer and
// UTF-16 on the console, so it shows right whatever the console's code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "platform/os_windows.h"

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
  // A job runs: the console turns Ctrl-C into its control event.
  std::atomic<bool> job_keys{false};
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
  // The screen buffer changed size since the editor last drew.
  bool resized = false;
  wchar_t high_surrogate = 0;
};
InputBuffer input;

void Push(char byte) {
  if (input.start == input.end) input.start = input.end = 0;
  if (input.end < input.bytes.size()) input.bytes[input.end++] = byte;
}

// The UTF-8 bytes of one character.
std::string Utf8Of(char32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    bytes += static_cast<char>(0xC0 | (code_point >> 6));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    bytes += static_cast<char>(0xE0 | (code_point >> 12));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (code_point >> 18));
    bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return bytes;
}

// The first character of UTF-8 text and its length in bytes; a byte that
// begins no character stands for itself, as U+FFFD.
std::pair<char32_t, std::size_t> FirstCharacter(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
  if (length == 0 || length > text.size()) return {0xFFFD, 1};
  char32_t code_point = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t at = 1; at < length; ++at) {
    const auto next = static_cast<unsigned char>(text[at]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  return {code_point, length};
}

// The UTF-16 form of UTF-8 text, for the console.
std::wstring WideFromUtf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  while (!text.empty()) {
    const auto [code_point, length] = FirstCharacter(text);
    if (code_point >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code_point);
    }
    text.remove_prefix(length);
  }
  return wide;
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
    if (character == 0 || (alt && !control)) {
      Push('\0');
      Push(ScanCodeOf(key));
    } else {
      for (const char byte : Utf8Of(code_point)) Push(byte);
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
    WriteText(console, WideFromUtf8(bytes.substr(at, end - at)));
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

bool JobKeysOn() {
  return saved.job_keys;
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

bool StandardOutputIsPipe() {
  return GetFileType(StandardHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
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
    WriteWide(error, WideFromUtf8(bytes));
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
    if (input.resized) {
      input.resized = false;
      return kInputResized;
    }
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
  // This layer writes a console in UTF-16 from UTF-8 and hands typed
  // characters on as UTF-8, whatever the console's code page; a program
  // with no console at all writes plain bytes.
  return IsConsole(StandardHandle(STD_INPUT_HANDLE)) ||
         IsConsole(StandardHandle(STD_OUTPUT_HANDLE)) ||
         IsConsole(StandardHandle(STD_ERROR_HANDLE));
}

std::optional<std::string> CharacterInLocale(std::string_view utf8_character) {
  const bool ascii =
      utf8_character.size() == 1 && static_cast<unsigned char>(utf8_character[0]) < 0x80;
  if (!ascii && !LocaleIsUtf8()) return std::nullopt;
  return std::string(utf8_character);
}

int CharacterColumns(std::string_view utf8_character) {
  if (utf8_character.empty()) return 1;
  const char32_t code = FirstCharacter(utf8_character).first;
  // Combining marks and zero-width characters join the character before.
  const bool joins = (code >= 0x0300 && code <= 0x036F) || (code >= 0x1AB0 && code <= 0x1AFF) ||
                     (code >= 0x20D0 && code <= 0x20FF) || (code >= 0xFE20 && code <= 0xFE2F) ||
                     (code >= 0x200B && code <= 0x200F);
  if (joins) return 0;
  // East Asian wide and full-width characters, and the emoji planes.
  const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0x303E) ||
                    (code >= 0x3041 && code <= 0xA4CF) || (code >= 0xAC00 && code <= 0xD7A3) ||
                    (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFE30 && code <= 0xFE4F) ||
                    (code >= 0xFF00 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFE6) ||
                    (code >= 0x1F300 && code <= 0x1F64F) || (code >= 0x1F900 && code <= 0x1F9FF) ||
                    (code >= 0x20000 && code <= 0x3FFFD);
  return wide ? 2 : 1;
}

bool ScreenMovesCursor() {
  // This layer moves the cursor itself through the console API.
  return true;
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
  DWORD mode = 0;
  if (!saved.input_changed || GetConsoleMode(saved.input, &mode) == 0) return;
  saved.job_keys = on;
  mode = on ? mode | ENABLE_PROCESSED_INPUT : mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT);
  (void)SetConsoleMode(saved.input, mode);
}

bool ScreenIsOurs() {
  // A console has no background jobs.
  return true;
}

}  // namespace velmor::os
