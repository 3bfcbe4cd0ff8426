// Team sheet records: what each line of a sheet adds to the tallies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmor {

/// A role letter and the word its messages use.
struct Role {
  char letter;
  std::string_view word;
};

/// How many roles there are.
inline constexpr std::size_t kRoleCount = 5;
/// Indexes of the per-role tables, always in the order P, L, D, C, A.
enum RoleIndex : std::size_t { kGoalkeeper, kSweeper, kDefender, kMidfielder, kAttacker };

/// The roles in the order every per-role table follows.
inline constexpr std::array<Role, kRoleCount> kRoles = {{
    {'P', "portieri"},
    {'L', "liberi"},
    {'D', "difensori"},
    {'C', "centrocampisti"},
    {'A', "attaccanti"},
}};

/// Everything one sheet adds up to; every field wraps at 16 bits.
struct SheetTallies {
  std::int16_t cat_flag = 0;
  std::int16_t mas_flag = 0;
  std::int16_t tfg_flag = 0;
  std::int16_t pgp_total = 0;
  std::int16_t d_total = 0;
  std::array<std::int16_t, kRoleCount> role_count{};
  std::array<std::int16_t, kRoleCount> role_level{};
  std::array<std::int16_t, kRoleCount> bonus_level{};
};

/// The tallies of the sheet being read.
const SheetTallies& Tallies();
/// Sets every tally, the record count and the error count to 0, ready for
/// the next sheet; before its first line is checked.
void ResetTallies();
/// Counts `line` as the sheet's next record, empty or not, and reads it
/// unless it is empty.
void CheckSheetLine(std::string_view line);
/// Counts and reads the lines of `lines` in order, as CheckSheetLine would
/// one at a time; `checked` grows by one as each is done, so that when one
/// ends the run it tells which. The lines are as `TakeLinesInPlace` gives
/// them, with bytes after each that may be read.
void CheckSheetLines(std::span<const std::string_view> lines, std::size_t& checked);
/// Parses one non-empty line of a sheet and adds it to the tallies; a bad
/// role letter is reported with the record number.
void ReadSheetRecord(std::string_view line, std::int16_t record_number);
/// Prints a record error for the record being read: the record, then `message`.
void ReportRecordError(std::string_view message);
/// Prints one "*ERROR*" line of the sheet's check and counts it.
void PrintErrorLine(std::string_view message);
/// How many "*ERROR*" lines the check of the sheet has printed.
std::uint64_t ErrorLineCount();
/// Hears each "*ERROR*" line's message as it is printed.
using ErrorLineListener = void (*)(std::string_view message, void* context);
/// Makes `listener` (nullptr for none) hear every "*ERROR*" line from now on,
/// with `context`: the round check names each sheet's errors by it.
void ListenToErrorLines(ErrorLineListener listener, void* context);

}  // namespace velmor
