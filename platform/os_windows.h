// What the Windows implementations of the OS interfaces share among
// themselves; included by no file outside them, and free of Windows headers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"

namespace velmor::os::windows {

/// The UTF-16 form of a code page 437 text; control bytes stay as they are.
std::wstring WideFromCp437(std::string_view text);
/// A file name as the user gave it (UTF-8, or else code page 437) in UTF-16.
std::wstring WideName(const std::string& name);
/// The UTF-8 bytes of one character.
std::string Utf8Of(char32_t code_point);
/// The first character of UTF-8 text and its length in bytes; a byte that
/// begins no character stands for itself, as U+FFFD.
std::pair<char32_t, std::size_t> FirstCharacter(std::string_view text);
/// The UTF-16 form of UTF-8 text, for the console.
std::wstring WideFromUtf8(std::string_view text);
/// The UTF-16 form of UTF-8 screen text with every control character but CR
/// and LF as its code page 437 glyph, so that none can drive the console.
std::wstring WideScreenText(std::string_view text);
/// The UTF-8 form of UTF-16 text, such as a name the system gives.
std::string Utf8FromWide(std::wstring_view text);

/// The failure a write that the system stopped with `error_code` reads as.
Failure WriteFailureOf(unsigned long error_code);
/// The handles the program has opened through the files layer and not yet
/// closed: Windows cannot list a process's own handles.
const std::vector<void*>& OwnHandles();

/// Whether `name` is one of the console's own names (CON, CONIN$, CONOUT$,
/// in any case, with \\.\ before it or not), which reach the console, or
/// nothing when the process has none.
bool IsConsoleName(std::wstring_view name);
/// Whether a handle is a console (input or screen buffer).
bool IsConsole(void* handle);
/// Whether a handle leads to the console, whatever access it was opened
/// with (an output opened as CON cannot ask the console for its mode).
bool IsConsoleDevice(void* handle);
/// The event set whenever a console event arrives, to wake a wait for a key.
void* WakeEvent();
/// Whether the console on standard input is in raw mode.
bool RawModeIsOn();
/// Hands a Ctrl-C that reached the control handler to the key input.
void NoteBreakKey();
/// Whether a job runs, so that Ctrl-C is the interrupt rather than a key.
bool JobKeysOn();
/// Puts back the saved console modes; safe from the control handler's thread.
void RestoreConsoleFromHandler();
/// Puts back the saved screen mode; safe from the control handler's thread.
void RestoreScreenMode();

/// While it lives, a read or write of the main thread that still waits after
/// `milliseconds` is cancelled, as the control handler cancels one under way.
class IoDeadline {
 public:
  explicit IoDeadline(unsigned milliseconds);
  IoDeadline(const IoDeadline&) = delete;
  IoDeadline& operator=(const IoDeadline&) = delete;
  ~IoDeadline();

 private:
  void* timer_ = nullptr;
};

}  // namespace velmor::os::windows
