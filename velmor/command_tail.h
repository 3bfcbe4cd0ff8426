// The command tail: what follows the program's name, read as one text, and
// what it asks for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

/// What a command tail asks of the program.
enum class TailRequest { kSession, kHelp, kVersion };

/// A command tail as the program takes it, and what the user should be told
/// about it on standard error before the first prompt.
struct TailMeaning {
  TailRequest request = TailRequest::kSession;
  bool no_check = false;
  std::vector<std::string> notes;
};

/// Whether a command tail selects no-check mode: "/" first and an "N" after it.
bool SelectsNoCheck(std::string_view command_tail);
/// Reads a command tail: the help and version words only as the whole tail,
/// else a session, with notes for words the command line does not use.
TailMeaning ReadCommandTail(std::string_view command_tail);

}  // namespace velmor
