// The three ways Velmor ends: at the user's word, by a break key at a
// prompt, and by a failure nothing traps.
#pragma once

#include <string>
#include <string_view>

#include "shell/failure.h"

namespace velmor {

/// Exit statuses, so that scripts can tell the endings apart.
inline constexpr int kExitEnded = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitBreak = 130;

/// Writes the fatal report for `failure`, closes every channel and ends with
/// status 1; the caller's file and line say where in the program it happened.
[[noreturn]] void FatalError(Failure failure, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());
/// Ends after a break key at a prompt ("*Break*" already written), status 130.
[[noreturn]] void BreakProgram();
/// Ends at the user's word: closes every channel, prints nothing, status 0.
[[noreturn]] void EndProgram();

/// Runs first on every fatal failure; a hook may throw so that a test or a
/// fuzz target can observe the failure instead of the process ending.
using FatalHook = void (*)(Failure failure);
/// Installs (or, with nullptr, removes) the fatal hook.
void SetFatalHook(FatalHook hook);

/// The four-digit, colon, four-digit code location of a failure site.
std::string CodeLocation(const char* file, unsigned line);
/// The fatal report's line for `failure` at `location`, without its line ends.
std::string FatalReportText(Failure failure, std::string_view location);

}  // namespace velmor
