// The teams of a round: the list an organiser keeps of who plays, and the
// rule that ties an encoded sheet to its team by its file's name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

/// The teams a list's text names, one a line, in UTF-8: blank lines and
/// lines that start with "#" are skipped, CR LF or LF ends a line, blanks
/// around a name are dropped, and a list in code page 437 is turned into
/// UTF-8. A team named twice is listed once.
std::vector<std::string> ParseTeamList(std::string_view text);

/// The team whose sheet the file at `path` holds: its name without folder
/// and extension, in UTF-8 ("round7/Juve.enc" gives "Juve").
std::string TeamOfFile(std::string_view path);
/// Whether `one` and `other` name the same team, letters compared without
/// case (plain and accented Latin letters alike).
bool SameTeam(std::string_view one, std::string_view other);

/// `text` in UTF-8: as it is when it is well-formed UTF-8, else read as
/// code page 437.
std::string AsUtf8(std::string_view text);

}  // namespace velmor
