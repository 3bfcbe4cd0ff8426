// The console: where printed text goes, how wide it is and which column the
// cursor stands in.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

/// Looks at standard output once: terminal or not, its width, its encoding.
void StartConsole();
/// Writes bytes to the console with no line-fit test; a LF is a line end.
void WriteConsole(std::string_view bytes);
/// Moves the console to column 0 of the next line (CR LF).
void ConsoleLineEnd();
/// Sends everything written so far on its way.
void FlushConsole();
/// The console width W in columns.
int ConsoleWidth();
/// The current column c, counted from 0.
int ConsoleColumn();
/// Whether standard output is a terminal screen (it wraps long rows itself).
bool ConsoleIsScreen();
/// Sends console output to `sink` (80 columns, redirected rules) until called
/// with nullptr; for tests.
void CaptureConsole(std::string* sink);

/// The column after `bytes` are written from `column`: on a screen a character
/// past the last column wraps, and a full row waits to wrap until the next one.
int ColumnAfter(int column, std::string_view bytes, int width, bool screen);
/// The bytes a terminal receives for `bytes`: code page 437 as UTF-8 when
/// `utf8`, control bytes as glyphs (or "?" without UTF-8), LF as CR LF.
std::string RenderForScreen(std::string_view bytes, bool utf8);

}  // namespace velmor
