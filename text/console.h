// The console: where printed text goes, how wide it is and which column the
// cursor stands in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace velmor {

/// How the console ends a line: CR LF, on a screen and in a redirected stream.
inline constexpr std::string_view kConsoleLineEnd = "\r\n";

/// The program's own streams, which the console writes through when it has
/// no buffer; each may be missing, and then nothing goes that way.
struct ConsoleStreams {
  /// Writes to standard output; the failure, unless a terminating signal
  /// cut the write short.
  std::optional<Failure> (*write_output)(std::string_view bytes) = nullptr;
  /// Writes straight to the terminal that shows the session.
  void (*write_screen)(std::string_view bytes) = nullptr;
  /// The terminal's width now, in columns.
  int (*screen_columns)() = nullptr;
  /// Keeps the bytes a stop of the program writes to the terminal first.
  void (*erase_before_stop)(std::string_view bytes) = nullptr;
};

/// What the console writes to: a terminal screen (which wraps long rows
/// itself) or a redirected stream, its width and whether the screen takes
/// UTF-8; a redirected console whose user types on a terminal shows a copy
/// of the session there.
struct ConsoleSetup {
  bool screen = false;
  int width = 80;
  bool utf8 = false;
  // The terminal takes cursor movement, so a status line can be erased
  // whole whatever a resize did to it.
  bool moves_cursor = false;
  bool mirror = false;
  // Standard output is a pipe and the user types on a terminal: the pipe's
  // reader (tee) may show the session, so no copy is made.
  bool piped = false;
  // Where the text goes instead of standard output, when set: a buffer that
  // a test, a fuzz target or the web page reads.
  std::string* buffer = nullptr;
  // How the program reaches standard output and the terminal.
  ConsoleStreams streams;
};
/// Starts the console afresh with `setup`, at column 0 with an empty buffer;
/// first of all, before the input source starts, which writes through it.
void StartConsole(const ConsoleSetup& setup);
/// Writes bytes to the console with no line-fit test; a LF is a line end.
void WriteConsole(std::string_view bytes);
/// Writes bytes the screen already shows (an answer the line editor drew):
/// a redirected stream receives them, a screen only moves its column.
void WriteConsoleShown(std::string_view bytes);
/// Writes text already in the terminal's own character set and safe to show
/// (a file name in its screen-safe form), byte for byte.
void WriteConsoleAsIs(std::string_view bytes);
/// Moves the console to column 0 of the next line (CR LF).
void ConsoleLineEnd();
/// Sends everything written so far on its way (to standard output, or to the
/// setup's buffer); the only call that writes to standard output.
void FlushConsole();
/// Why standard output stopped taking console text, once it has; what is
/// printed after that is dropped.
std::optional<Failure> ConsoleFailure();
/// The console width W in columns.
int ConsoleWidth();
/// The current column c, counted from 0.
int ConsoleColumn();
/// Whether standard output is a terminal screen (it wraps long rows itself).
bool ConsoleIsScreen();
/// Whether the terminal that shows the console takes UTF-8.
bool ConsoleTakesUtf8();
/// Whether a terminal shows the console: standard output, the copy of a
/// redirected session, or a pipe's reader (tee) that shows it there.
bool ConsoleIsShown();
/// Whether standard output is a pipe while the user types on a terminal.
bool ConsoleIsPiped();
/// Ends the row on the screen that shows the console unless it is at the
/// start of one; a redirected stream gets no byte.
void EndScreenRow();

/// Shows one line of status (a job's progress) on a screen console, at the
/// start of an empty row, until the next console text erases it. Where the
/// terminal moves the cursor, the cursor waits at the start of the line, so
/// that the rows a resize wraps or joins it into are all below it.
void ShowStatusLine(std::string_view text);
/// Erases the status line, if one is shown.
void EraseStatusLine();
/// Whether a status line is shown and no console text has erased it since.
bool StatusLineShown();

}  // namespace velmor
