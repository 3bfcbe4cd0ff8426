// Table files: a key of one's own, as 1280 numbers in plain text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "encoder/code_tables.h"

namespace velmor {

/// The environment variable that names a table file to use instead of the
/// built-in tables.
inline constexpr const char* kTablesVariable = "VELMOR_TABLES";
/// How messages name the table file `path` when VELMOR_TABLES names it:
/// "VELMOR_TABLES=league.tab".
std::string NamedByTablesVariable(std::string_view path);

/// Tables read from a file, or what is wrong with it.
struct TableFileResult {
  CodeTables tables{};
  std::optional<std::string> fault;
};

/// Reads tables from the text of a table file: 1280 numbers from 0 to 255
/// separated by blanks, commas or line ends, "#" starting a comment.
TableFileResult ParseTableFile(std::string_view text);
/// The text of a table file holding `tables`, each line ending with `line_end`.
std::string FormatTableFile(const CodeTables& tables, std::string_view line_end = "\n");
/// Five independent, uniformly shuffled tables drawn from `random_bytes`,
/// which gives fresh random bytes each call; nothing if it fails.
std::optional<CodeTables> ShuffledTables(bool (*random_bytes)(std::span<unsigned char>));

}  // namespace velmor
