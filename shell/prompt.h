// The two ways Velmor reads from the user: a prompted answer and a key poll.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

/// Looks at standard input once and, when it is a terminal, puts it in raw mode.
void StartInput();
/// Shows the prompt and "? ", reads one line and returns the answer; asks
/// again after "Redo from start" when the line holds more than one answer.
std::string PromptLine(std::string_view prompt);
/// The next key string; waits for a key without using the processor. Ends
/// the program when the input is over.
std::string PollKey();
/// Lets a line end that directly follows the key just polled belong to it,
/// so a script may give that key a line of its own.
void SkipLineEndAfterKey();

/// The answer in a typed line, or nothing when the line must be typed again.
std::optional<std::string> ParseAnswer(std::string_view typed);

}  // namespace velmor
