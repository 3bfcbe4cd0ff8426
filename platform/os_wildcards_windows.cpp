// File arguments with wildcards, which a Windows program expands itself, as
// no Windows shell does it, behind platform/os_files.h.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os_files.h"
#include "platform/os_windows.h"

namespace velmor::os {

namespace {

// Whether two characters are one letter case aside, as the file system
// compares names.
bool SameLetter(wchar_t left, wchar_t right) {
  return CompareStringOrdinal(&left, 1, &right, 1, TRUE) == CSTR_EQUAL;
}

// Whether `name` matches `pattern` (* any run, ? one character), letter case
// aside; FindFirstFileW also matches the short 8.3 names, which the user
// never typed, so every match is checked against the long name.
bool Matches(std::wstring_view pattern, std::wstring_view name) {
  std::size_t at = 0;
  std::size_t in = 0;
  std::size_t star = std::wstring_view::npos;
  std::size_t star_in = 0;
  while (in < name.size()) {
    if (at < pattern.size() && pattern[at] == L'*') {
      star = at++;
      star_in = in;
    } else if (at < pattern.size() && (pattern[at] == L'?' || SameLetter(pattern[at], name[in]))) {
      ++at;
      ++in;
    } else if (star != std::wstring_view::npos) {
      at = star + 1;
      in = ++star_in;
    } else {
      return false;
    }
  }
  while (at < pattern.size() && pattern[at] == L'*') ++at;
  return at == pattern.size();
}

struct Match {
  std::wstring name;
  std::string typed;  // the folder part as the user typed it, then the name
};

}  // namespace

namespace {

// Where the last part of `name`, the one its wildcards are in, starts.
std::size_t LastPartStart(std::string_view name) {
  const std::size_t last = name.find_last_of("\\/:");
  return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

bool IsUnmatchedWildcard(std::string_view name) {
  // No Windows file name holds * or ?, so such a word reaches a file only
  // through its matches, and one left as typed matched none.
  return name.find_first_of("*?", LastPartStart(name)) != std::string_view::npos;
}

std::vector<std::string> ExpandFileArgument(std::string_view word) {
  const std::string typed(word);
  const std::size_t name_start = LastPartStart(typed);
  if (typed.find_first_of("*?", name_start) == std::string::npos) return {typed};
  const std::wstring pattern = windows::WideName(typed.substr(name_start));
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(windows::WideName(typed).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return {typed};
  std::vector<Match> matches;
  do {
    const std::wstring_view name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !Matches(pattern, name)) {
      continue;
    }
    matches.push_back(
        {std::wstring(name), typed.substr(0, name_start) + windows::Utf8FromWide(name)});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  if (matches.empty()) return {typed};
  std::sort(matches.begin(), matches.end(), [](const Match& left, const Match& right) {
    return CompareStringOrdinal(left.name.data(), static_cast<int>(left.name.size()),
                                right.name.data(), static_cast<int>(right.name.size()),
                                TRUE) == CSTR_LESS_THAN;
  });
  std::vector<std::string> names;
  names.reserve(matches.size());
  for (Match& match : matches) names.push_back(std::move(match.typed));
  return names;
}

}  // namespace velmor::os
