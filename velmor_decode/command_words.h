// The command words of velmor-decode read against one table of options.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmor {

/// One option: its word, and whether a file name follows it as its value.
struct OptionRule {
  /// The word itself, as "--tables" or "-o".
  std::string_view word;
  /// True when the next word is the option's value.
  bool takes_value = false;
  /// True when the word is known in any case of its letters ("--HELP").
  bool any_case = false;
};

/// The command words once read: the options given and the other words.
struct CommandWords {
  /// Each option given, by its word as the table spells it, with its value ("" for one that takes
  /// none).
  std::map<std::string, std::string, std::less<>> options;
  /// The other words in order: file names, and "-" for standard input.
  std::vector<std::string> operands;

  /// Whether the option `word` was given.
  [[nodiscard]] bool Has(std::string_view word) const;
  /// The value given to the option `word`, if it was given.
  [[nodiscard]] std::optional<std::string> Value(std::string_view word) const;
};

/// Why the command words cannot be used: what is named, and the reason.
struct CommandWordsRefusal {
  /// The option named by the message, or "" when the message names none.
  std::string subject;
  /// The reason, to be reported as a usage error.
  std::string message;
};

/// Reads `arguments` against `rules`. "--" ends the options; a word that
/// starts with "-" (but "-" itself) is an option before it. A value is
/// never an option word nor empty, no option is given twice, and no operand
/// is empty.
std::variant<CommandWords, CommandWordsRefusal> ReadCommandWords(
    std::span<const std::string_view> arguments, std::span<const OptionRule> rules);

}  // namespace velmor
