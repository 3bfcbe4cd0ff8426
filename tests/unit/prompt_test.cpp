/*
 * Checks how a typed line becomes an answer, or is refused with nullopt.
 */
#include <gtest/gtest.h>

#include "velmor/prompt.h"

namespace velmor {
namespace {

TEST(ParseAnswer, AnswersAndRefusals) {
  struct Case {
    std::string_view typed;
    std::optional<std::string> answer;
  };
  // Blanks at the end are cut but a tab there stays. A comma is taken only inside quotes, and
  // after a closing quote nothing but blanks may follow.
  const Case cases[] = {
      {"team.txt", "team.txt"},
      {"  \t team.txt  ", "team.txt"},
      {"", ""},
      {"   ", ""},
      {"a b\t", "a b\t"},
      {"\"a,b\"", "a,b"},
      {"\" spaced \"", " spaced "},
      {"\"open", "open"},
      {"\"a\"  ", "a"},
      {"a,b", std::nullopt},
      {"a,", std::nullopt},
      {",", std::nullopt},
      {"\"a\"b", std::nullopt},
      {"\"a\",", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAnswer(c.typed), c.answer) << c.typed;
}

}  // namespace
}  // namespace velmor
