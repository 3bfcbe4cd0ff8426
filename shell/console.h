// The console: where printed text goes, how wide it is and which column the
// cursor stands in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/failure.h"

namespace velmor {

/// What the console writes to: a terminal screen (which wraps long rows
/// itself) or a redirected stream, its width and whether the screen takes
/// UTF-8; a redirected console whose user types on a terminal shows a copy
/// of the session there.
struct ConsoleSetup {
  bool screen = false;
  int width = 80;
  bool utf8 = false;
  bool mirror = false;
  // Standard output is a pipe and the user types on a terminal: the pipe's
  // reader (tee) may show the session, so no copy is made.
  bool piped = false;
  // Where the text goes instead of standard output, when set: a buffer that
  // a test or a fuzz target reads.
  std::string* buffer = nullptr;
};
/// The setup that standard output calls for, looked at once.
ConsoleSetup DetectConsole();
/// Starts the console afresh with `setup`, at column 0 with an empty buffer;
/// first of all, before the input source starts, which writes through it.
void StartConsole(const ConsoleSetup& setup = DetectConsole());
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
/// Whether a terminal shows the console: standard output, the copy of a
/// redirected session, or a pipe's reader (tee) that shows it there.
bool ConsoleIsShown();
/// Whether standard output is a pipe while the user types on a terminal.
bool ConsoleIsPiped();
/// Ends the row on the screen that shows the console unless it is at the
/// start of one; a redirected stream gets no byte.
void EndScreenRow();

/// Shows one line of status (a job's progress) on a screen console, at the
/// start of an empty row, until the next console text erases it.
void ShowStatusLine(std::string_view text);
/// Erases the status line, if one is shown.
void EraseStatusLine();
/// Whether a status line is shown and no console text has erased it since.
bool StatusLineShown();

/// The column after `bytes` are written from `column`: on a screen a character
/// past the last column wraps, and a full row waits to wrap until the next one.
int ColumnAfter(int column, std::string_view bytes, int width, bool screen);
/// The bytes a terminal receives for `bytes`: code page 437 as UTF-8 when
/// `utf8`, control bytes as glyphs, LF as CR LF; without UTF-8 in the
/// locale's own character set, with "?" for what it lacks and for every
/// byte that could drive the terminal.
std::string RenderForScreen(std::string_view bytes, bool utf8);
/// The same with a LF shown as its glyph, for quoting a record on one line.
std::string QuoteForScreen(std::string_view bytes, bool utf8);
/// A file name or other word as a message shows it: each control byte
/// (line ends included) as "?", so that none can drive the terminal.
std::string ShownName(std::string_view bytes);

}  // namespace velmor
