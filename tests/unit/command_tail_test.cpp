// The command tail read as words: which ones are switches, and what the
// user is told about the rest.
#include "velmor/command_tail.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

// This note is expected at most once for a tail, after the note about a path if there is one.
constexpr std::string_view kNamesAtPrompts =
    "file names are typed at the prompts; the command line takes only /N, --help and --version";

TEST(ReadCommandTail, HelpWordsAreTheWholeTail) {
  // Case does not matter, but the word must be the entire tail.
  for (const std::string_view tail : {"--help", "-h", "-?", "/?", "--HELP", "--hElP", "-H"}) {
    EXPECT_EQ(ReadCommandTail(tail).request, TailRequest::kHelp) << tail;
  }
  for (const std::string_view tail : {"--version", "--VERSION", "--Version"}) {
    EXPECT_EQ(ReadCommandTail(tail).request, TailRequest::kVersion) << tail;
  }
  // A leading space, a second word or one extra character is enough to make the tail an ordinary
  // session, even when a help or version word is in it.
  for (const std::string_view tail : {" -h", "/? /N", "--help x", "/N --version", "--HELP-"}) {
    EXPECT_EQ(ReadCommandTail(tail).request, TailRequest::kSession) << tail;
  }
}

TEST(ReadCommandTail, NotesForWordsTheCommandLineDoesNotUse) {
  const std::string path_note =
      " turns the checks off, as /N does: a command line that starts with a slash and holds an "
      "N selects no-check mode";
  // Leading spaces are passed over before the slash, but a tab is not: "  /n" turns the checks off
  // and "\t/N" only earns the prompt note. The N may come anywhere in a tail that starts with a
  // slash, so the n of "nord.txt" counts in "/X sq/nord.txt". The path note repeats the tail with
  // an escape byte shown as '?'.
  const struct {
    std::string_view tail;
    bool no_check;
    std::vector<std::string> notes;
  } cases[] = {
      {"", false, {}},
      {"/N", true, {}},
      {"  /n", true, {}},
      {"/XN", true, {}},
      {"/N/X", true, {}},
      {"/nocheck", true, {}},
      {"/X", false, {}},
      {"/N /X", true, {}},
      {"team.txt", false, {std::string(kNamesAtPrompts)}},
      {"--HELPS", false, {std::string(kNamesAtPrompts)}},
      {"-N", false, {std::string(kNamesAtPrompts)}},
      {"/N team.txt", true, {std::string(kNamesAtPrompts)}},
      {"/", false, {std::string(kNamesAtPrompts)}},
      {"\t/N", false, {std::string(kNamesAtPrompts)}},
      {"/srv/Napoli/team.txt",
       true,
       {"/srv/Napoli/team.txt" + path_note, std::string(kNamesAtPrompts)}},
      {"/srv/Roma/team.txt", false, {std::string(kNamesAtPrompts)}},
      {"/X sq/nord.txt", true, {"/X sq/nord.txt" + path_note, std::string(kNamesAtPrompts)}},
      {"/srv/n\x1b.txt", true, {"/srv/n?.txt" + path_note, std::string(kNamesAtPrompts)}},
  };
  for (const auto& c : cases) {
    const TailMeaning meaning = ReadCommandTail(c.tail);
    EXPECT_EQ(meaning.request, TailRequest::kSession) << c.tail;
    EXPECT_EQ(meaning.no_check, c.no_check) << c.tail;
    // The switch is also read by SelectsNoCheck, and both readings must agree for every tail, or
    // the notes would describe a mode that is not in force.
    EXPECT_EQ(meaning.no_check, SelectsNoCheck(c.tail)) << c.tail;
    EXPECT_EQ(meaning.notes, c.notes) << c.tail;
  }
}

}  // namespace
}  // namespace velmor
