// The ways a run of Velmor ends: at the user's word, by a refused table file
// at start-up, by a break key at a prompt, by a failure nothing traps, or by
// a terminating signal. Each is a value thrown from where it happens and
// caught once, at the top of the program; code that must act on the way out
// does so with a guard.
#pragma once

#include <string>

#include "base/failure.h"
#include "text/refusal.h"

namespace velmor {

/// What ended the run, thrown to the one handler that reports and cleans up.
struct ProgramEnd {
  /// Which of the endings it is.
  enum class Kind { kUserEnded, kStartRefused, kBreak, kFailure, kSignal };
  Kind kind = Kind::kUserEnded;
  /// For a refused start: the line that tells the user why.
  std::string refusal;
  /// For a failure: which one, and the code location of its site.
  Failure failure = Failure::kUnprintable;
  std::string location;
  /// For a signal: its number.
  int signal_number = 0;
};

/// velmor's ending for a refused value: its fatal report.
ProgramEnd EndForRefusedValue(const RefusedValue& refused);

/// Ends the run with the fatal report for `failure`; the caller's file and
/// line give the report's code location.
[[noreturn]] void FatalError(Failure failure, SourceSite where = SourceSite::current());
/// Ends the run before it starts, for `refusal` (a table file that cannot be used).
[[noreturn]] void RefuseStart(std::string refusal);
/// Ends the run after a break key at a prompt ("*Break*" already written).
[[noreturn]] void BreakProgram();
/// Ends the run for a terminating signal that has arrived.
[[noreturn]] void EndBySignal(int signal_number);

/// The ending for memory that ran out (std::bad_alloc), as the fatal report
/// "Out of memory" at the site that caught it.
ProgramEnd OutOfMemoryEnd(SourceSite where = SourceSite::current());

/// Ends the run if a terminating signal has arrived; called at safe points.
/// While `TakeInterruptAsBreak` is on, the interrupt ends it as a break key.
void ActOnPendingSignal();
/// Whether the interrupt (Ctrl-C at the terminal during a job) is the break
/// key rather than a signal that ends the program.
void TakeInterruptAsBreak(bool on);

}  // namespace velmor
