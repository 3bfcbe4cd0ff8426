// The program's standard streams as the console and its messages reach them.
#pragma once

#include <string_view>

#include "text/console.h"

namespace velmor {

/// The streams a console writes through: standard output and the terminal.
ConsoleStreams StandardStreams();
/// The console setup that standard output calls for, looked at once, with
/// the streams it writes through; names the locale's character forms too.
ConsoleSetup DetectConsole();
/// Writes `line` and a line end to standard error: on a terminal in its
/// safe screen form, redirected byte for byte.
void WriteMessageLine(std::string_view line);

}  // namespace velmor
