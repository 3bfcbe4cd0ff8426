// The line-up rules and the summary report printed after each sheet.
#pragma once

namespace velmor {

/// Tests the tallies against the line-up rules and prints the report.
void PrintSummary();

}  // namespace velmor
