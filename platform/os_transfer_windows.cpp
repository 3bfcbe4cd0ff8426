// Reading and writing open files through the Win32 API, behind
// platform/os_files.h: consoles in UTF-16, pipes that end, and writes that
// give up once the program is ending.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/os_files.h"
#include "platform/os_process.h"
#include "platform/os_windows.h"

namespace velmor::os {

namespace {

HANDLE Native(std::intptr_t descriptor) {
  return reinterpret_cast<HANDLE>(descriptor);
}

// Where reading typed lines from the console has got to.
struct ConsoleReading {
  bool at_line_start = true;
};
ConsoleReading console_reading;

// How long a console read ended by Ctrl-C waits for the handler to note it.
constexpr DWORD kInterruptWaitMs = 100;
// How long a write on the way out may wait for a reader, and the most it
// writes at a time then, as a pipe takes at once.
constexpr unsigned kEndingWriteMs = 200;
constexpr std::size_t kEndingPiece = 4096;

// The first bytes of `bytes` up to the last line end among the first
// kEndingPiece of them, or to the first line end after, or all of them.
std::size_t PieceOfWholeLines(std::string_view bytes) {
  if (bytes.size() <= kEndingPiece) return bytes.size();
  std::size_t end = bytes.rfind('\n', kEndingPiece - 1);
  if (end == std::string_view::npos) end = bytes.find('\n', kEndingPiece);
  return end == std::string_view::npos ? bytes.size() : end + 1;
}

}  // namespace

ReadResult ReadSome(const FileHandle& file, std::span<char> into) {
  DWORD count = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
  if (ReadFile(Native(file.Descriptor()), into.data(), wanted, &count, nullptr) != 0) {
    // Ctrl-Z then Enter at the start of a typed line is the end of the input,
    // as in every console program; the console hands the Ctrl-Z on as a byte.
    DWORD mode = 0;
    const bool console = GetConsoleMode(Native(file.Descriptor()), &mode) != 0;
    if (count > 0 && console) {
      if (console_reading.at_line_start && into[0] == '\x1A') return {0, std::nullopt};
      console_reading.at_line_start = into[count - 1] == '\n';
    }
    // Ctrl-C ends a console read with nothing, before the control handler
    // has run on its own thread: the interrupt, not the end of the input.
    if (count == 0 && console) {
      (void)WaitForSingleObject(windows::WakeEvent(), kInterruptWaitMs);
      if (PendingSignal() != 0) return {0, std::nullopt, true};
    }
    return {count, std::nullopt};
  }
  const DWORD error_code = GetLastError();
  // A pipe whose writer has gone is at its end, as on POSIX systems.
  if (error_code == ERROR_BROKEN_PIPE || error_code == ERROR_HANDLE_EOF) return {0, std::nullopt};
  // The control handler cancels a slow read so a closing console is not kept waiting.
  if (error_code == ERROR_OPERATION_ABORTED && PendingSignal() != 0) {
    return {0, std::nullopt, true};
  }
  return {0, FailureOfSystemError(static_cast<int>(error_code))};
}

ReadResult ReadSomeAnsweringScreen(const FileHandle& file, std::span<char> into, int /*quiet_ms*/) {
  // A console program is never stopped, and a resize needs no wake here; a
  // pipe's read cannot wait for a time.
  return ReadSome(file, into);
}

std::optional<Failure> WriteAll(const FileHandle& file, std::string_view bytes,
                                std::size_t* went_out) {
  if (went_out != nullptr) *went_out = 0;
  // A console gets the screen form (UTF-8) in UTF-16, so the text shows
  // right whatever its code page, and no byte of it reaches the console as a
  // control; line by line, so that what went out is counted in whole lines.
  if (windows::IsConsoleDevice(Native(file.Descriptor()))) {
    while (!bytes.empty()) {
      const std::size_t line = std::min(bytes.find('\n'), bytes.size() - 1) + 1;
      const std::wstring wide = windows::WideScreenText(bytes.substr(0, line));
      std::wstring_view left = wide;
      while (!left.empty()) {
        DWORD written = 0;
        if (WriteConsoleW(Native(file.Descriptor()), left.data(), static_cast<DWORD>(left.size()),
                          &written, nullptr) == 0 ||
            written == 0) {
          return Failure::kDeviceFault;
        }
        left.remove_prefix(written);
      }
      if (went_out != nullptr) *went_out += line;
      bytes.remove_prefix(line);
    }
    return std::nullopt;
  }
  const HANDLE handle = Native(file.Descriptor());
  while (!bytes.empty()) {
    DWORD written = 0;
    auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    // Once an ending is pending, a reader that takes nothing must not keep
    // the program from ending: each piece of whole lines gets a moment to go
    // out, and a write still waiting then is cancelled, which leaves none of
    // its piece in a pipe nobody reads.
    std::optional<windows::IoDeadline> deadline;
    if (PendingSignal() != 0 && GetFileType(handle) != FILE_TYPE_DISK) {
      chunk = static_cast<DWORD>(PieceOfWholeLines(bytes));
      deadline.emplace(kEndingWriteMs);
    }
    const BOOL wrote = WriteFile(handle, bytes.data(), chunk, &written, nullptr);
    const DWORD error_code = GetLastError();
    deadline.reset();
    if (went_out != nullptr) *went_out += written;
    if (wrote == 0) return windows::WriteFailureOf(error_code);
    if (written == 0) return Failure::kDiskFull;
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

}  // namespace velmor::os
