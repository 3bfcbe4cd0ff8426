// A value the rules refuse, the place in the program that refused it, and
// the fatal report's line that names both: the core's one way to stop a
// sheet, which each program turns into an ending of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <version>

#include "base/failure.h"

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
/// The four-digit, colon, four-digit code location of the site `where`.
std::string CodeLocation(SourceSite where);

/// The words that name line `number` of `input` in what velmor says of it:
/// "record 15 of napoli.txt", or "line 15" of a file encoded without checks.
std::string LineOfFile(bool no_check, std::uint64_t number, std::string_view input);
/// What velmor says of the line `line_of_file` names when it is longer than
/// a line may be.
std::string LongLineWords(std::string_view line_of_file);
/// What velmor says of the line `line_of_file` names when it held a value
/// that was refused: the words and the line quoted on one row, as a
/// terminal shows it in UTF-8 (`utf8`) or its own character set.
std::string RefusedLineWords(std::string_view line_of_file, std::string_view line, bool utf8);
/// What the fatal report's line holds between the failure's message and its location.
inline constexpr std::string_view kFatalReportMiddle =
    " in line No line number in module VELMOR   at address ";

/// The fatal report's line for `failure` at `location`, without its line ends.
std::string FatalReportText(Failure failure, std::string_view location);

}  // namespace velmor
