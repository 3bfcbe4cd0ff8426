// The standard streams and the terminal: whether each stream is a terminal,
// its width, raw key input and giving the terminal back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/input_event.h"

namespace velmor::os {

/// Whether standard input is a terminal.
bool StandardInputIsTerminal();
/// Whether the program runs alone in a console window of its own, which
/// closes as it ends (started from Explorer, or a file dropped on it), with
/// every standard stream on that console; never on Linux.
bool ConsoleWindowIsOwn();
/// Whether Ctrl-C during a job is the break key even when standard input
/// is not the terminal, as it is in a Windows console window.
bool BreakKeyWithoutTerminalInput();
/// Whether typed input ends with Ctrl-Z then Enter (Windows) rather than
/// Ctrl-D, which is then an ordinary key, and Ctrl-Z no suspend key.
bool InputEndsWithCtrlZ();
/// The keys that, typed at the start of a line, end the input a program
/// reads from the terminal as a file.
std::string_view EndOfInputKeys();
/// Whether standard output is a terminal.
bool StandardOutputIsTerminal();
/// Whether standard error is a terminal.
bool StandardErrorIsTerminal();
/// Whether standard output is a pipe, whose reader (tee, a pager) may show
/// it on the terminal itself.
bool StandardOutputIsPipe();
/// The column count of the terminal the line editor draws on, or 80.
int ScreenColumns();
/// Writes bytes to standard output; failures are reported, not retried.
std::optional<Failure> WriteStandardOutput(std::string_view bytes);
/// Writes bytes to the terminal the user types on (standard output when that
/// is the terminal, else the controlling terminal).
void WriteScreen(std::string_view bytes);
/// Writes a line to standard error.
void WriteStandardError(std::string_view bytes);

/// One read of standard input: a byte (`InputEvent::kKey`), or what came
/// instead of one.
struct InputByte {
  InputEvent event = InputEvent::kEnded;
  unsigned char byte = 0;
  bool operator==(const InputByte&) const = default;
};

/// The next byte of standard input; waits at most `timeout_ms` (forever when
/// negative) without using the processor, and gives up the wait when a
/// terminating signal arrives or the screen changed (resized, or the program
/// resumed after a stop).
InputByte ReadInputByte(int timeout_ms);
/// Forgets screen changes not yet reported, for a caller about to draw afresh.
void ForgetScreenChanges();
/// Drops every byte typed but not yet read.
void DiscardTypedInput();

/// Puts the terminal on standard input in raw mode for the rest of the run;
/// the saved settings come back at every way out.
void EnterRawMode();
/// Puts back the terminal settings saved by `EnterRawMode`; harmless when
/// raw mode is off.
void RestoreTerminal();
/// Whether the user's locale encodes characters as UTF-8.
bool LocaleIsUtf8();
/// The bytes the user's locale writes for one character given in UTF-8, or
/// nothing when its character set lacks it.
std::optional<std::string> CharacterInLocale(std::string_view utf8_character);
/// The screen columns one character of the locale's UTF-8 takes: 0, 1 or 2.
int CharacterColumns(std::string_view utf8_character);
/// Whether the terminal understands cursor-movement sequences; a dumb or
/// unknown terminal gets plain text only.
bool ScreenMovesCursor();

/// Arranges for job control and resizing on the terminal: a stop gives the
/// terminal back, a resume takes raw mode again, and both a resume and a
/// resize wake `ReadInputByte`.
void InstallScreenSignalHandlers();
/// Stops the program as the suspend key does in every terminal program.
void SuspendProgram();
/// While a job runs (`on`), Ctrl-C, Ctrl-Z and Ctrl-\ at the terminal are
/// the interrupt, the stop and the quit, so that they act even while a read
/// or a write waits; between jobs every key is read raw.
void LetKeysSignal(bool on);
/// Until the next `LetKeysSignal`, Ctrl-Z and Ctrl-\\ at the terminal are the
/// stop and the quit while Ctrl-C stays a key: for a pause in which typed
/// keys are dropped but the job-control keys act at once.
void LetStopKeysSignal();
/// Bytes to write to the terminal just before the program stops (the
/// suspend key, or a stop from outside) in the foreground: the erase of a
/// status line shown; empty for none. At most 255 bytes are kept.
void EraseBeforeStop(std::string_view bytes);
/// The seconds the program has spent stopped since it started, so that a
/// rate counts only the time it ran.
double SecondsStopped();
/// Whether the program may draw on the terminal now: it is not a job the
/// shell keeps in the background. Once it is in the foreground again after
/// a continue, its terminal mode is taken back here too.
bool ScreenIsOurs();

}  // namespace velmor::os
