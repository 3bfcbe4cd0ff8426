// A round's check as a table for a spreadsheet: CSV of one row per sheet
// and per missing team, with the figures of each sheet's report.
#pragma once

#include <string>
#include <string_view>

#include "decoder/check_summary.h"

namespace velmor {

/// The header row, CR LF ended.
std::string TableHeader();
/// The row of the sheet in the file named `file`, checked as `outcome`.
std::string TableRow(std::string_view file, const SheetOutcome& outcome);
/// The row of a team on the list that sent no sheet.
std::string MissingTeamRow(std::string_view team);
/// `text` as one CSV field: in double quotes, each quote doubled, when it
/// holds a comma, a quote or a line break; as it is otherwise.
std::string CsvField(std::string_view text);

}  // namespace velmor
