/*
 * Gets a typed line or a single key from the user, flushing the console before either wait.
 * ParseAnswer decides whether a typed line counts, and PromptLine loops until one does.
 */
#include "velmor/prompt.h"

#include <algorithm>

#include "io/fatal.h"
#include "text/console.h"
#include "velmor/input_source.h"

namespace velmor {

namespace {

// Shows everything printed before a wait; a standard output that can no
// longer be written ends the run, so that a script learns of it.
void ShowBeforeWaiting() {
  FlushConsole();
  if (const std::optional<Failure> failure = ConsoleFailure()) FatalError(*failure);
}

}  // namespace

std::string PromptLine(std::string_view prompt, std::string_view offered) {
  for (;;) {
    WriteConsole(prompt);
    WriteConsole("? ");
    ShowBeforeWaiting();
    const std::string typed = ReadTypedLine(prompt, offered);
    // Only the first try starts from the offered text; a retry starts empty.
    offered = {};
    if (auto answer = ParseAnswer(typed)) return *answer;
    ConsoleLineEnd();
    WriteConsole("Redo from start");
    ConsoleLineEnd();
  }
}

std::optional<Key> PollKey(std::string_view question) {
  ShowBeforeWaiting();
  return NextKey(question);
}

std::optional<std::string> ParseAnswer(std::string_view typed) {
  std::size_t at = typed.find_first_not_of(" \t\n");
  // A blank line is a valid empty answer, not a reason to ask again.
  if (at == std::string_view::npos) return std::string{};
  std::string answer;
  if (typed[at] == '"') {
    const std::size_t close = typed.find('"', at + 1);
    // Without a closing quote the rest of the line is the answer, commas included.
    answer = typed.substr(at + 1, close == std::string_view::npos ? close : close - at - 1);
    at = close == std::string_view::npos ? typed.size() : close + 1;
  } else {
    const std::size_t comma = std::min(typed.find(',', at), typed.size());
    answer = typed.substr(at, comma - at);
    answer.erase(answer.find_last_not_of(' ') + 1);
    at = comma;
  }
  // Only spaces may follow the answer: `"a,b" ` gives a,b, but `12,` and `"a" b` are refused.
  if (typed.find_first_not_of(' ', at) != std::string_view::npos) return std::nullopt;
  return answer;
}

}  // namespace velmor
