// A key of one's own read from its file, and the file the environment names.
#pragma once

#include <optional>
#include <string>

#include "encoder/table_file.h"
#include "platform/os_files.h"

namespace velmor {

/// The table file that VELMOR_TABLES names, without surrounding double
/// quotes, when it is set and not empty.
std::optional<std::string> TablesFileFromEnvironment();

/// Tables read from a file, or what is wrong with it, and the file read, so
/// that nothing overwrites the key in use.
struct LoadedTableFile : TableFileResult {
  std::optional<os::FileIdentity> identity;
};

/// Reads and checks the table file at `path`.
LoadedTableFile LoadTableFile(const std::string& path);

}  // namespace velmor
