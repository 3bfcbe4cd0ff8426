// The two ways Velmor asks the user: a prompted answer and a key poll.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmor/keys.h"

namespace velmor {

/// Shows the prompt and "? ", reads one line and returns the answer; asks
/// again after "Redo from start" when the line holds more than one answer.
/// On a terminal the answer starts as `offered`, ready to confirm with Enter.
std::string PromptLine(std::string_view prompt, std::string_view offered = {});
/// The next key, once everything printed has been shown; nothing
/// when the input is over. `question` is what the terminal shows again after
/// a stop and a resume.
std::optional<Key> PollKey(std::string_view question);

/// The answer in a typed line, or nothing when the line must be typed again.
std::optional<std::string> ParseAnswer(std::string_view typed);

}  // namespace velmor
