// The line-up rules and the summary report printed after each sheet.
#pragma once

namespace velmor {

/// Prints the lines that open a sheet's report, before its first record is read.
void PrintReportOpening();
/// Prints the lines that close a sheet's report, after the summary.
void PrintReportClosing();
/// Tests the tallies against the line-up rules and prints the report.
void PrintSummary();

}  // namespace velmor
