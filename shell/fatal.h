// The ways a run of Velmor ends: at the user's word, by a break key at a
// prompt, by a failure nothing traps, or by a terminating signal. Each is a
// value thrown from where it happens and caught once, by the job loop.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "shell/failure.h"

namespace velmor {

/// Exit statuses, so that scripts can tell the endings apart.
inline constexpr int kExitEnded = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitBreak = 130;

/// What ended the run, thrown to the one handler that reports and cleans up.
struct ProgramEnd {
  /// Which of the endings it is.
  enum class Kind { kUserEnded, kBreak, kFailure, kSignal };
  Kind kind = Kind::kUserEnded;
  /// For a failure: which one, and the code location of its site.
  Failure failure = Failure::kUnprintable;
  std::string location;
  /// For a signal: its number.
  int signal_number = 0;
};

/// Ends the run with the fatal report for `failure`; the caller's file and
/// line give the report's code location.
[[noreturn]] void FatalError(Failure failure,
                             std::source_location where = std::source_location::current());
/// Ends the run after a break key at a prompt ("*Break*" already written).
[[noreturn]] void BreakProgram();
/// Ends the run for a terminating signal that has arrived.
[[noreturn]] void EndBySignal(int signal_number);

/// Ends the run if a terminating signal has arrived; called at safe points.
void ActOnPendingSignal();

/// The four-digit, colon, four-digit code location of a failure site.
std::string CodeLocation(std::string_view file, std::uint_least32_t line);
/// The fatal report's line for `failure` at `location`, without its line ends.
std::string FatalReportText(Failure failure, std::string_view location);

}  // namespace velmor
