/*
 * Turns a team list into unique UTF-8 names and a sheet's path into a name comparable with them.
 * List text and file names both go through AsUtf8, so that SameTeam, which folds case byte by
 * byte, compares like with like. ParseTeamList uses the same comparison to drop repeats.
 */
#include "decoder/team_list.h"

#include <algorithm>

#include "base/cp437.h"
#include "base/utf8.h"

namespace velmor {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The lower-case form of `name` for comparing: ASCII letters, and the
// accented capitals of Latin-1 (two bytes in UTF-8, from U+00C0 to U+00DE
// but the multiplication sign), which lie 0x20 below their small letters.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (std::size_t at = 0; at < folded.size(); ++at) {
    auto& byte = reinterpret_cast<unsigned char&>(folded[at]);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte + 0x20);
    // É is C3 89 and becomes C3 A9. The length never changes, so folding in place is enough, and
    // the second byte is then skipped.
    if (byte == 0xC3 && at + 1 < folded.size()) {
      auto& next = reinterpret_cast<unsigned char&>(folded[at + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97)
        next = static_cast<unsigned char>(next + 0x20);
      ++at;
    }
  }
  return folded;
}

}  // namespace

std::string AsUtf8(std::string_view text) {
  // The text is judged as a whole: one ill-formed byte makes every byte from 0x80 up read as code
  // page 437.
  if (IsWellFormedUtf8(text)) return std::string(text);
  std::string utf8;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x80) {
      utf8 += byte;
    } else {
      utf8 += Cp437Glyph(value);
    }
  }
  return utf8;
}

std::vector<std::string> ParseTeamList(std::string_view text) {
  // Left in place, the mark would become part of the first line and spoil its name or its "#".
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const std::string utf8 = AsUtf8(text);
  std::vector<std::string> teams;
  std::string_view rest = utf8;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // Trimmed drops only spaces and tabs, so the CR has to go first.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trimmed(line);
    if (line.empty() || line.starts_with('#')) continue;
    // The first spelling is kept: "Juve" followed by "JUVE" lists "Juve".
    const bool known = std::any_of(teams.begin(), teams.end(),
                                   [&](const std::string& team) { return SameTeam(team, line); });
    if (!known) teams.emplace_back(line);
  }
  return teams;
}

std::string TeamOfFile(std::string_view path) {
  const std::size_t folder_end = path.find_last_of("/\\");
  if (folder_end != std::string_view::npos) path.remove_prefix(folder_end + 1);
  const std::size_t dot = path.rfind('.');
  // Only the last extension goes, so "Juve.v2.enc" gives "Juve.v2"; a name whose only dot leads it
  // stays whole.
  if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return AsUtf8(path);
}

bool SameTeam(std::string_view one, std::string_view other) {
  return Folded(one) == Folded(other);
}

}  // namespace velmor
