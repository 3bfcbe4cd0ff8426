#include "decoder/round_table.h"

#include <array>
#include <vector>

#include "decoder/team_list.h"
#include "text/screen_text.h"

namespace velmor {

namespace {

constexpr std::string_view kHeader =
    "file,status,errors,problems,goalkeepers,sweepers,defenders,midfielders,attackers,"
    "level_p,level_l,level_d,level_c,level_a,bonus_p,bonus_l,bonus_d,bonus_c,bonus_a,cat,tfg,d,"
    "pgp,masseur";
// The columns after problems: five counts, five levels, five bonus levels,
// CAT, TFG, D, PGP and the masseur.
constexpr std::size_t kFigureColumns = 3 * kRoleCount + 5;

std::string StatusOf(const SheetOutcome& outcome) {
  if (outcome.wrong_tables) return "wrong tables";
  if (!outcome.decoded) return "not decoded";
  if (outcome.failing_value) return "refused";
  return outcome.error_lines == 0 ? "ok" : "errors";
}

// What the summary line says is wrong with the sheet, without its name and
// status: the error messages, the failing value and its record, or why the
// file was not decoded, then the notes.
std::string ProblemsOf(const SheetOutcome& outcome) {
  std::vector<std::string> parts;
  if (!outcome.decoded) {
    parts.push_back(outcome.not_decoded_why);
  } else if (outcome.failing_value) {
    parts.push_back(*outcome.failing_value + ": " + ShownName(outcome.failing_record));
  } else if (const std::string list = ProblemList(outcome); !list.empty()) {
    parts.push_back(list);
  }
  if (outcome.decoded && outcome.key_unchecked) parts.emplace_back("key not checked");
  if (!outcome.on_team_list) parts.emplace_back("not on the team list");
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += "; ";
    text += part;
  }
  return AsUtf8(text);
}

std::string Figures(const SheetTallies& tallies) {
  std::vector<int> figures;
  for (const std::int16_t count : tallies.role_count) figures.push_back(count);
  for (const std::int16_t level : tallies.role_level) figures.push_back(level);
  for (const std::int16_t bonus : tallies.bonus_level) figures.push_back(bonus);
  // The report shows CAT and TFG for a flag of 1 alone, and the masseur
  // warning for a flag of 0 alone.
  figures.push_back(tallies.cat_flag == 1 ? 1 : 0);
  figures.push_back(tallies.tfg_flag == 1 ? 1 : 0);
  figures.push_back(tallies.d_total);
  figures.push_back(tallies.pgp_total);
  figures.push_back(tallies.mas_flag != 0 ? 1 : 0);
  // Built by appending: gcc 12 at -O3 warns falsely of overlap for a literal
  // added to a temporary string.
  std::string text;
  for (const int figure : figures) {
    text += ',';
    text += std::to_string(figure);
  }
  return text;
}

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char byte : text) {
    if (byte == '"') quoted += '"';
    quoted += byte;
  }
  return quoted + "\"";
}

std::string TableHeader() {
  return std::string(kHeader) + "\r\n";
}

std::string TableRow(std::string_view file, const SheetOutcome& outcome) {
  std::string row = CsvField(AsUtf8(ShownName(file)));
  row += ',';
  row += StatusOf(outcome);
  row += ',';
  if (outcome.decoded) row += std::to_string(outcome.error_lines);
  row += ',';
  row += CsvField(ProblemsOf(outcome));
  if (outcome.decoded && outcome.tallies) {
    row += Figures(*outcome.tallies);
  } else {
    row.append(kFigureColumns, ',');
  }
  return row + "\r\n";
}

std::string MissingTeamRow(std::string_view team) {
  return CsvField(ShownName(team)) + ",missing,," + std::string(kFigureColumns, ',') + "\r\n";
}

}  // namespace velmor
