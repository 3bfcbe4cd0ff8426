// The ways a run of Velmor ends: at the user's word, by a refused table file
// at start-up, by a break key at a prompt, by a failure nothing traps, or by
// a terminating signal. Each is a value thrown from where it happens and
// caught once, at the top of the program; code that must act on the way out
// does so with a guard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <version>

#include "shell/failure.h"

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace velmor {

#if defined(__cpp_lib_source_location)
/// Where in the program a call was made.
using SourceSite = std::source_location;
#else
/// Where in the program a call was made, for compilers whose library lacks
/// std::source_location; the same builtins stand behind it.
struct SourceSite {
  /// The site of the call that evaluates the default arguments.
  static constexpr SourceSite current(const char* file = __builtin_FILE(),
                                      std::uint_least32_t line = __builtin_LINE()) noexcept {
    return SourceSite{file, line};
  }
  /// The source file's name.
  constexpr const char* file_name() const noexcept { return file_; }
  /// The line number.
  constexpr std::uint_least32_t line() const noexcept { return line_; }

  const char* file_;
  std::uint_least32_t line_;
};
#endif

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

/// A value that the value rule refuses ("Overflow", "Type mismatch"): the
/// end of velmor's run, but only the end of a sheet's check for the round
/// check, so a type of its own.
struct RefusedValue {
  Failure failure = Failure::kOverflow;
  /// The code location of the rule that refused it.
  std::string location;
};

/// Refuses the value being read with `failure`; the caller's file and line
/// give the location.
[[noreturn]] void RefuseValue(Failure failure, SourceSite where = SourceSite::current());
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

/// The fatal report's line for `failure` at `location`, without its line ends.
std::string FatalReportText(Failure failure, std::string_view location);

}  // namespace velmor
