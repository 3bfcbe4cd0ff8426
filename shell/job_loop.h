// Start-up and the job loop: one job for each pair of file names the user
// gives, until the user says no.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

/// Whether a command tail selects no-check mode: "/" first and an "N" after it.
bool SelectsNoCheck(std::string_view command_tail);
/// Prints the banner, prepares the encoder and reads the command tail.
void StartUp(std::string_view command_tail);
/// One job: the two file names, the sheet read and encoded, the report, and
/// the continue question.
void RunJob();
/// Starts up and runs jobs until the program ends.
[[noreturn]] void RunProgram(std::string_view command_tail);

}  // namespace velmor
