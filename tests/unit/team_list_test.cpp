// The team list of a round and the rule that ties a sheet to its team.
#include "decoder/team_list.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(TeamList, OneTeamALineInEitherEncodingAndLineEnd) {
  const struct {
    std::string text;
    std::vector<std::string> teams;
  } cases[] = {
      {"Juve\nLazio\n", {"Juve", "Lazio"}},
      {"# round 7\r\n\r\n  Juve \r\n\tLazio\r\n#Roma\r\nSiena", {"Juve", "Lazio", "Siena"}},
      {"\xEF\xBB\xBFJuve\r\nCitt\xc3\xa0\r\n", {"Juve", "Citt\xc3\xa0"}},  // UTF-8 from Notepad
      {"Citt\x85\nPerch\x82\n", {"Citt\xc3\xa0", "Perch\xc3\xa9"}},        // code page 437
      {"Juve\nJUVE\njuve\n", {"Juve"}},
      {"\n\n# none\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTeamList(c.text), c.teams) << c.text;
}

TEST(TeamList, ASheetBelongsToTheTeamOfItsFileName) {
  EXPECT_EQ(TeamOfFile("round7/Juve.enc"), "Juve");
  EXPECT_EQ(TeamOfFile("round7\\lazio.ENC"), "lazio");
  EXPECT_EQ(TeamOfFile("roma"), "roma");
  EXPECT_EQ(TeamOfFile("a.b/siena.old.enc"), "siena.old");
  EXPECT_EQ(TeamOfFile("citt\x85.enc"), "citt\xc3\xa0");
  EXPECT_TRUE(SameTeam("Juve", "JUVE"));
  EXPECT_TRUE(SameTeam("Citt\xc3\xa0", "CITT\xc3\x80"));
  EXPECT_FALSE(SameTeam("Juve", "Juve2"));
  EXPECT_FALSE(SameTeam("Citt\xc3\xa0", "Citta"));
}

}  // namespace
}  // namespace velmor
