#include "velmor_decode/command_words.h"

#include <algorithm>

#include "text/console.h"
#include "text/screen_text.h"
#include "text/text_io.h"

namespace velmor {

namespace {

// A word that reads as an option where options are still read: "-" alone is
// standard input, a file name like any other.
bool IsOptionWord(std::string_view word) {
  return word.size() > 1 && word.front() == '-';
}

}  // namespace

bool CommandWords::Has(std::string_view word) const {
  return options.find(word) != options.end();
}

std::optional<std::string> CommandWords::Value(std::string_view word) const {
  const auto found = options.find(word);
  if (found == options.end()) return std::nullopt;
  return found->second;
}

std::variant<CommandWords, CommandWordsRefusal> ReadCommandWords(
    std::span<const std::string_view> arguments, std::span<const OptionRule> rules) {
  CommandWords words;
  bool options_ended = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view word = arguments[index];
    if (options_ended || !IsOptionWord(word)) {
      // An empty word names no file; refused before any file is read.
      if (word.empty()) return CommandWordsRefusal{"", "an empty file name was given"};
      words.operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    const auto rule = std::find_if(rules.begin(), rules.end(), [word](const OptionRule& known) {
      return known.word == word || (known.any_case && LowerCase(word) == known.word);
    });
    if (rule == rules.end()) {
      return CommandWordsRefusal{"", "cannot use '" + ShownName(word) + "' here"};
    }
    const std::string name(rule->word);
    if (words.Has(name)) return CommandWordsRefusal{name, "given twice"};
    std::string value;
    if (rule->takes_value) {
      if (index + 1 >= arguments.size()) {
        return CommandWordsRefusal{name, "needs a file name after it"};
      }
      const std::string_view next = arguments[++index];
      // An empty name names no file, so there is none to report on.
      if (next.empty()) return CommandWordsRefusal{name, "no file name was given"};
      // Most likely a forgotten name; a file whose name starts with "-" is
      // written as ./-name.
      if (IsOptionWord(next)) {
        return CommandWordsRefusal{name, "needs a file name, not '" + ShownName(next) + "'"};
      }
      value = std::string(next);
    }
    words.options.emplace(name, std::move(value));
  }
  return words;
}

}  // namespace velmor
