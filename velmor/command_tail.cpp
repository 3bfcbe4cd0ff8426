#include "velmor/command_tail.h"

#include <algorithm>

#include "text/console.h"
#include "text/screen_text.h"
#include "text/text_io.h"

namespace velmor {

namespace {

bool IsLetter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// The words of a tail, as blanks separate them.
std::vector<std::string_view> WordsOf(std::string_view tail) {
  std::vector<std::string_view> words;
  for (;;) {
    tail = TrimLeft(tail);
    if (tail.empty()) return words;
    const std::size_t end = std::min(tail.find(' '), tail.size());
    words.push_back(tail.substr(0, end));
    tail.remove_prefix(end);
  }
}

// Whether a word reads as a switch: a slash and letters (/N, /XN,
// /nocheck), or short ones in a row (/N/X); a path such as
// /srv/Napoli/team.txt does not.
bool IsSwitch(std::string_view word) {
  if (word.size() < 2 || word[0] != '/') return false;
  std::size_t parts = 0;
  std::size_t longest = 0;
  std::size_t run = 0;
  for (std::size_t at = 1; at <= word.size(); ++at) {
    if (at == word.size() || word[at] == '/') {
      if (run == 0) return false;
      ++parts;
      longest = std::max(longest, run);
      run = 0;
    } else if (IsLetter(word[at])) {
      ++run;
    } else {
      return false;
    }
  }
  return parts == 1 || longest <= 2;
}

bool HoldsN(std::string_view word) {
  const std::string upper = UpperCase(word.substr(1));
  return upper.find('N') != std::string::npos;
}

}  // namespace

bool SelectsNoCheck(std::string_view command_tail) {
  const std::string tail = UpperCase(TrimLeft(command_tail));
  return tail.size() > 1 && tail[0] == '/' && tail.find('N', 1) != std::string::npos;
}

TailMeaning ReadCommandTail(std::string_view command_tail) {
  TailMeaning meaning;
  // Options are read in any case, as the switches are: --HELP is help.
  const std::string folded = LowerCase(command_tail);
  if (folded == "--help" || folded == "-h" || folded == "-?" || folded == "/?") {
    meaning.request = TailRequest::kHelp;
    return meaning;
  }
  if (folded == "--version") {
    meaning.request = TailRequest::kVersion;
    return meaning;
  }
  meaning.no_check = SelectsNoCheck(command_tail);
  const std::vector<std::string_view> words = WordsOf(command_tail);
  const bool switched = std::any_of(words.begin(), words.end(), [](std::string_view word) {
    return IsSwitch(word) && HoldsN(word);
  });
  if (meaning.no_check && !switched) {
    meaning.notes.push_back(ShownName(TrimLeft(command_tail)) +
                            " turns the checks off, as /N does: a command line that starts "
                            "with a slash and holds an N selects no-check mode");
  }
  if (!std::all_of(words.begin(), words.end(), IsSwitch)) {
    meaning.notes.emplace_back(
        "file names are typed at the prompts; the command line takes only /N, --help and "
        "--version");
  }
  return meaning;
}

}  // namespace velmor
