// The organiser's check: many encoded sheets decoded in memory and checked
// by the same checker velmor runs, with one section each and a summary.
#pragma once

#include <span>
#include <string>

#include "encoder/code_tables.h"

namespace velmor {

/// Decodes each file of `paths` ("-" for standard input) with `tables` and checks it, printing its
/// section on the console, then one summary line per file; gives the exit
/// status (0 all legal, 3 some sheet refused, 1 some file not decoded).
int CheckEncodedSheets(std::span<const std::string> paths, const CodeTables& tables);

}  // namespace velmor
