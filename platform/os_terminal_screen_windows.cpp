// The standard streams and the console screen through the Win32 console API,
// behind platform/os_terminal.h. Screen text is UTF-8 above this layer and
// UTF-16 on the console, so it shows right whatever the console's code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/control_sequences.h"
#include "platform/os_files.h"
#include "platform/os_terminal.h"
#include "platform/os_windows.h"

namespace velmor::os {

namespace {

using windows::FirstCharacter;
using windows::IsConsole;
using windows::WideFromUtf8;

// The screen mode found at the start, put back at every way out.
struct SavedScreenMode {
  HANDLE screen = nullptr;
  DWORD screen_mode = 0;
  std::atomic<bool> screen_changed{false};
};
SavedScreenMode saved;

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

// Whether a byte is one of the single-byte controls the console acts on.
bool IsControl(char byte) {
  return byte == sequence::kRowStart || byte == sequence::kLineFeed || byte == sequence::kBell[0];
}

// Carries out the control sequences of shell/control_sequences.h and passes
// every other byte on as text.
void WriteToConsole(HANDLE console, std::string_view bytes) {
  PrepareScreen(console);
  const char escape = sequence::kIntroducer[0];
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char byte = bytes[at];
    if (bytes.substr(at).starts_with(sequence::kIntroducer)) {
      std::size_t end = at + sequence::kIntroducer.size();
      int count = 0;
      while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') {
        count = std::min(count * 10 + (bytes[end] - '0'), 10000);
        ++end;
      }
      if (end == bytes.size()) break;
      const int amount = std::max(count, 1);
      switch (bytes[end]) {
        case sequence::kCursorUpFinal:
          MoveCursor(console, -amount, 0);
          break;
        case sequence::kCursorDownFinal:
          MoveCursor(console, amount, 0);
          break;
        case sequence::kCursorRightFinal:
          MoveCursor(console, 0, amount);
          break;
        case sequence::kEraseBelowFinal:
          EraseToEndOfScreen(console);
          break;
        default:
          break;
      }
      at = end + 1;
      continue;
    }
    if (IsControl(byte)) {
      const wchar_t control = static_cast<wchar_t>(byte);
      WriteWide(console, std::wstring_view(&control, 1));
      if (byte != sequence::kBell[0]) writer.pending_wrap = false;
      ++at;
      continue;
    }
    // An escape that begins no sequence goes out as text, like the bytes after it.
    std::size_t end = at + 1;
    while (end < bytes.size() && bytes[end] != escape && !IsControl(bytes[end])) ++end;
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
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (IsConsole(output)) return output;
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }();
  return screen;
}

}  // namespace

namespace windows {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void RestoreScreenMode() {
  if (saved.screen_changed.exchange(false)) SetConsoleMode(saved.screen, saved.screen_mode);
}

}  // namespace windows

bool StandardOutputIsPipe() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

bool StandardOutputIsTerminal() {
  return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool StandardErrorIsTerminal() {
  return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

int ScreenColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(ScreenHandle(), &info) != 0 && info.dwSize.X > 0) {
    return info.dwSize.X;
  }
  return 80;
}

std::optional<Failure> WriteStandardOutput(std::string_view bytes) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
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
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode) != 0) {
    // On the screen that does not wrap by itself, a long line wraps as the
    // rest of the screen text does, from where that text left the cursor.
    if ((mode & ENABLE_WRAP_AT_EOL_OUTPUT) != 0) {
      WriteWide(error, WideFromUtf8(bytes));
      return;
    }
    while (!bytes.empty()) {
      const std::size_t line_end = std::min(bytes.find('\n'), bytes.size());
      WriteText(error, WideFromUtf8(bytes.substr(0, line_end)));
      if (line_end == bytes.size()) break;
      WriteWide(error, L"\n");
      writer.pending_wrap = false;
      bytes.remove_prefix(line_end + 1);
    }
    return;
  }
  (void)WriteBytes(error, bytes);
}

bool LocaleIsUtf8() {
  // This layer writes a console in UTF-16 from UTF-8 and hands typed
  // characters on as UTF-8, whatever the console's code page; a program
  // with no console at all writes plain bytes.
  return IsConsole(GetStdHandle(STD_INPUT_HANDLE)) || IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)) ||
         IsConsole(GetStdHandle(STD_ERROR_HANDLE));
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
  // Widths by whole blocks of Unicode 9.0, the version whose East Asian
  // widths and emoji the Windows console follows; a character of a later
  // version takes its block's width, or one column.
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

}  // namespace velmor::os
