// Start-up and the job loop: one job for each pair of file names the user
// gives, until the user says no.
#pragma once

#include <string_view>

namespace velmor {

/// Starts up, runs jobs until the run ends, gives the terminal back and
/// returns the exit status.
int RunProgram(std::string_view command_tail);

}  // namespace velmor
