// The organiser's round check as velmor-decode runs it: each encoded sheet
// read from its file and checked as it is decoded, then the summary, or the
// round as a CSV table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoder/code_tables.h"

namespace velmor {

/// How a round is checked and shown.
struct RoundOptions {
  /// The teams that play, when a team list was given.
  std::optional<std::vector<std::string>> teams;
  /// A CSV table on standard output in place of the sections and summary.
  bool table = false;
};

/// Reads the team list file at `path`; stops velmor-decode when it cannot.
std::vector<std::string> ReadTeamListFile(const std::string& path);

/// Decodes each file of `paths` ("-" for standard input) with `tables` and
/// checks it, printing its section on the console, then one summary line
/// per file and per missing team and the totals, or the table; gives the
/// exit status (0 all legal, 3 some sheet refused, 1 some file not decoded
/// or some team missing). A terminating signal stops it.
int CheckRound(std::span<const std::string> paths, const CodeTables& tables,
               const RoundOptions& options);

}  // namespace velmor
