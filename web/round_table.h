// The organiser's round on a page: the encoded files checked as
// `velmor-decode --check` checks them, each file's section and summary line
// kept apart so that the page can show them as a table.
#pragma once

#include <string>
#include <vector>

#include "encoder/code_tables.h"

namespace velmor {

/// One file of a round: its name and its bytes.
struct RoundFile {
  std::string name;
  std::string bytes;
};

/// Checks `files` in name order with `tables`, printing through the console
/// into `printed`, and gives the status `velmor-decode --check` exits with.
/// `results` then holds, for each file, its name, the words of its summary
/// line after the name, and its section, all in screen form; then the
/// totals line, the check's whole text as its bytes, and the round as
/// `velmor-decode --check --csv` writes it.
int CheckRound(std::vector<RoundFile> files, const CodeTables& tables, std::string& printed,
               std::vector<std::string>& results);

}  // namespace velmor
