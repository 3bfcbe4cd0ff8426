#include "checker/records.h"

#include <string>

#include "shell/int16.h"
#include "shell/text_io.h"
#include "shell/value_rule.h"

namespace velmor {

namespace {

struct RecordsState {
  SheetTallies tallies;
  std::string line;  // the record being read, as read
  std::int16_t record_number = 0;
  std::int16_t lines_counted = 0;  // of the sheet, empty ones too
  int error_lines = 0;
};
RecordsState records;

// The index of an upper-case role letter, or nothing for any other character.
std::optional<std::size_t> RoleOf(char letter) {
  for (std::size_t index = 0; index < kRoles.size(); ++index) {
    if (kRoles[index].letter == letter) return index;
  }
  return std::nullopt;
}

void Add(std::int16_t& total, std::int16_t value) {
  total = Wrap16(total + value);
}

// A bonus goes to the role its record names; the record is refused otherwise.
void CreditBonus(std::optional<std::size_t> role, std::int16_t value) {
  if (role) {
    Add(records.tallies.bonus_level[*role], value);
  } else {
    ReportRecordError("*ERROR* Ruolo non corretto");
  }
}

}  // namespace

const SheetTallies& Tallies() {
  return records.tallies;
}

void ResetTallies() {
  records.tallies = SheetTallies{};
  // Record numbers start again with each sheet, so they match its lines.
  records.lines_counted = 0;
  records.error_lines = 0;
}

void CheckSheetLine(std::string_view line) {
  records.lines_counted = Wrap16(records.lines_counted + 1);
  if (!line.empty()) ReadSheetRecord(line, records.lines_counted);
}

std::int16_t LastRecordNumber() {
  return records.lines_counted;
}

void ReadSheetRecord(std::string_view line, std::int16_t record_number) {
  records.line.assign(line);
  records.record_number = record_number;
  const std::string upper = UpperCase(line);
  const std::string_view fields = upper;

  const std::size_t first_comma = fields.find(',');
  const std::string_view first_field = fields.substr(0, first_comma);
  std::optional<std::size_t> role;
  std::int16_t value = 0;
  const std::size_t second_comma =
      first_comma == std::string_view::npos ? first_comma : fields.find(',', first_comma + 1);
  if (second_comma != std::string_view::npos) {
    // The role field runs up to and with the second comma, so an empty one
    // yields the comma itself, which is no role.
    const std::string_view role_field =
        TrimLeft(fields.substr(first_comma + 1, second_comma - first_comma));
    role = RoleOf(role_field.front());
    value = ToInteger(ValueOf(fields.substr(second_comma + 1)));
  }

  SheetTallies& tallies = records.tallies;
  if (first_field == ".MAS") {
    tallies.mas_flag = 1;
  } else if (first_field == ".TFG") {
    tallies.tfg_flag = 1;
  } else if (first_field == ".CAT") {
    tallies.cat_flag = 1;
    CreditBonus(role, value);
  } else if (first_field == ".PGP") {
    CreditBonus(role, value);
    Add(tallies.pgp_total, value);
  } else if (first_field == ".D") {
    CreditBonus(role, value);
    Add(tallies.d_total, value);
  } else if (role) {
    Add(tallies.role_count[*role], 1);
    Add(tallies.role_level[*role], value);
  } else {
    ReportRecordError("*ERROR* Ruolo non corretto");
  }
}

void ReportRecordError(std::string_view message) {
  PrintText("Record ");
  PrintNumber(records.record_number);
  PrintText(": ");
  PrintText(records.line);
  EndLine();
  PrintErrorLine(message);
}

void PrintErrorLine(std::string_view message) {
  PrintLine(message);
  ++records.error_lines;
}

int ErrorLineCount() {
  return records.error_lines;
}

}  // namespace velmor
