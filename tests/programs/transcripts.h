// What the end-to-end tests of velmor expect to read in a session's
// transcript: the banner, a no-check job, the fatal report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support.h"

namespace velmor::testing {

/// The first line of every session.
inline constexpr std::string_view kBanner = "Velmor 0.1 by Zov\r\n";
/// A small sheet: two players and an empty line.
inline constexpr std::string_view kTwoPlayerSheet = "ALFA,D,7\r\nbeta,p,6\r\n\r\n";

/// A job of no-check mode up to its question, as the transcript shows it.
inline std::string NoCheckJob(std::string_view input, std::string_view output) {
  return "Input  file ? " + std::string(input) + "\r\nOutput file ? " + std::string(output) +
         "\r\nmumble mumble.......\r\n \r\n \r\n.........Yeah!\r\n \r\nContinuo? (y/n)";
}

/// `out` with the code location of every fatal report blanked out.
inline std::string Masked(std::string out) {
  constexpr std::string_view kAddress = "at address ";
  for (std::size_t at = out.find(kAddress); at != std::string::npos;
       at = out.find(kAddress, at + 1)) {
    const std::size_t location = at + kAddress.size();
    if (out.size() - location >= 9 && out[location + 4] == ':') {
      out.replace(location, 9, "####:####");
    }
  }
  return out;
}

/// The fatal report for `message`, its code location blanked out as `Masked` does.
inline std::string FatalReport(std::string_view message) {
  return "\r\n" + std::string(message) +
         " in line No line number in module VELMOR   at address ####:####\r\n";
}

/// Runs velmor in `dir` with `input` as its answers.
inline RunResult RunVelmor(const TempDir& dir, std::string_view input,
                           const std::vector<std::string>& arguments = {}) {
  return RunProgram(VelmorPath(), arguments, input, dir.Path().string());
}

}  // namespace velmor::testing
