// The organiser's round check as velmor-decode runs it: each encoded sheet
// read from its file and checked as it is decoded, then the summary.
#pragma once

#include <span>
#include <string>

#include "encoder/code_tables.h"

namespace velmor {

/// Decodes each file of `paths` ("-" for standard input) with `tables` and
/// checks it, printing its section on the console, then one summary line
/// per file; gives the exit status (0 all legal, 3 some sheet refused, 1
/// some file not decoded). A terminating signal stops it.
int CheckEncodedSheets(std::span<const std::string> paths, const CodeTables& tables);

}  // namespace velmor
