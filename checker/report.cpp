/*
 * Turns a finished sheet's tallies into the printed report: tests them against the line-up rules,
 * then shows the formation, the levels and the totals. PrintSummary drives the rest, handing one
 * reference to the shared tallies to each helper, which read them and change nothing. Broken rules
 * go through PrintErrorLine, which also counts them, and do not stop the report. The sheet's lines
 * must have been read before PrintSummary runs, and ResetTallies called after it, not before.
 */
#include "checker/report.h"

#include <array>
#include <string>

#include "base/int16.h"
#include "checker/records.h"
#include "text/text_io.h"

namespace velmor {

namespace {

// How many players of each role a line-up may hold, in role order.
struct CountRule {
  int fewest;
  int most;
};
// Both bounds are inclusive. -32768 and 32767 are the ends of a 16-bit count, so that side of a
// rule can never fail.
constexpr std::array<CountRule, kRoleCount> kCountRules = {{
    {1, 1},       // exactly one goalkeeper
    {-32768, 1},  // at most one sweeper
    {2, 32767},   // at least two defenders
    {2, 32767},   // at least two midfielders
    {2, 32767},   // at least two attackers
}};

// The rule of three: no group level may be more than three times another.
struct GroupPair {
  std::size_t weaker;
  std::size_t stronger;
  std::string_view names;
};
constexpr std::array<GroupPair, 6> kGroupPairs = {{
    {kDefender, kMidfielder, "Di e Ce"},
    {kDefender, kAttacker, "Di e At"},
    {kMidfielder, kDefender, "Ce e Di"},
    {kMidfielder, kAttacker, "Ce e At"},
    {kAttacker, kDefender, "At e Di"},
    {kAttacker, kMidfielder, "At e Ce"},
}};

void PrintCountMessages(const SheetTallies& tallies) {
  int players = 0;
  for (std::size_t role = 0; role < kRoleCount; ++role) {
    const int count = tallies.role_count[role];
    if (count < kCountRules[role].fewest || count > kCountRules[role].most) {
      PrintErrorLine("*ERROR* Numero -" + std::string(kRoles[role].word) + "- invalido");
    }
    players += count;
  }
  if (Wrap16(players) != 11) PrintErrorLine("*ERROR* Non ci sono 11 giocatori");
  // The product is non-zero only when the flag and the sweeper count both are.
  if (Wrap16(tallies.tfg_flag * tallies.role_count[kSweeper]) != 0) {
    PrintErrorLine("*ERROR* TFG con il libero");
  }
}

// Adds each role's bonus to its level before comparing. A weaker group of 5 allows a stronger one
// up to 15, and 16 breaks the rule; two groups at 0 pass. Each pair is tested in both orders,
// since either group may be the weaker.
void PrintRuleOfThree(const SheetTallies& tallies) {
  std::array<std::int16_t, kRoleCount> group{};
  for (std::size_t role = 0; role < kRoleCount; ++role) {
    group[role] = Wrap16(tallies.role_level[role] + tallies.bonus_level[role]);
  }
  for (const GroupPair& pair : kGroupPairs) {
    if (Wrap16(3 * group[pair.weaker]) < group[pair.stronger]) {
      PrintErrorLine("*ERROR* Regola del triplo fallita fra " + std::string(pair.names));
    }
  }
}

void PrintFormation(const SheetTallies& tallies) {
  PrintText("Modulo: ");
  // Sweepers count as defenders here: 1 sweeper and 3 defenders give a first figure of 4.
  PrintField(Wrap16(tallies.role_count[kDefender] + tallies.role_count[kSweeper]), 1);
  PrintField(tallies.role_count[kMidfielder], 1);
  PrintField(tallies.role_count[kAttacker], 1);
  if (tallies.cat_flag == 1) PrintText(" CAT");
  if (tallies.tfg_flag == 1) PrintText(" TFG");
  PrintLine(" ");
}

void PrintLevels(const SheetTallies& tallies) {
  PrintText("Livelli: ");
  for (std::size_t role = 0; role < kRoleCount; ++role) {
    if (role > 0) PrintText(" - ");
    PrintField(tallies.role_level[role], 2);
    // A bonus of 0 or less is not shown, yet PrintRuleOfThree still adds it in.
    if (tallies.bonus_level[role] > 0) {
      PrintText(" +");
      PrintField(tallies.bonus_level[role], 2);
    }
  }
  PrintLine(" ");
}

void PrintTotal(std::string_view label, std::int16_t total) {
  PrintText(label);
  PrintNumber(total);
  EndLine();
}

}  // namespace

void PrintReportOpening() {
  PrintLine("mumble mumble.......");
  PrintLine(" ");
}

void PrintReportClosing() {
  PrintLine(" ");
  PrintLine(".........Yeah!");
  PrintLine(" ");
}

void PrintSummary() {
  const SheetTallies& tallies = Tallies();
  PrintCountMessages(tallies);
  PrintRuleOfThree(tallies);
  PrintLine(" ");
  PrintFormation(tallies);
  PrintLevels(tallies);
  PrintTotal("D:", tallies.d_total);
  PrintTotal("PGP:", tallies.pgp_total);
  PrintLine(" ");
  // The è is code page 437's byte 0x8A, like every text Velmor prints.
  if (tallies.mas_flag == 0) PrintLine("Non c'\x8A massaggiatore");
}

}  // namespace velmor
