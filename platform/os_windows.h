// What the Windows implementations of the OS interfaces share among
// themselves; included by no file outside them, and free of Windows headers.
#pragma once

#include <string>
#include <string_view>

namespace velmor::os::windows {

/// The UTF-16 form of a code page 437 text; control bytes stay as they are.
std::wstring WideFromCp437(std::string_view text);
/// The code page 437 byte for a UTF-16 character, '?' when it has none.
char Cp437FromWide(wchar_t character);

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

}  // namespace velmor::os::windows
