#include "checker/records.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/int16.h"
#include "checker/levels.h"
#include "text/line_splitter.h"
#include "text/text_io.h"

namespace velmor {

namespace {

// The check of the sheet being read: ResetTallies resets it before each
// sheet, and each line that CheckSheetLine counts moves it on.
struct RecordsState {
  SheetTallies tallies;
  std::string_view line;  // the record being read, as read: valid while it is read
  std::int16_t record_number = 0;
  std::int16_t lines_counted = 0;  // of the sheet, empty ones too
  std::uint64_t error_lines = 0;
};
RecordsState records;

// Who hears each error line; set for a whole run, so it is kept apart from
// the sheet's state.
ErrorLineListener error_listener = nullptr;
void* error_listener_context = nullptr;

// The index of an upper-case role letter, or nothing for any other character.
std::optional<std::size_t> RoleOf(char letter) {
  // One look-up, as the role letters of a sheet follow no pattern.
  static constexpr auto kRoleOfByte = [] {
    std::array<std::uint8_t, 256> role_of{};  // the role index plus one, 0 for none
    for (std::size_t index = 0; index < kRoles.size(); ++index) {
      role_of[static_cast<unsigned char>(kRoles[index].letter)] =
          static_cast<std::uint8_t>(index + 1);
    }
    return role_of;
  }();
  const std::uint8_t found = kRoleOfByte[static_cast<unsigned char>(letter)];
  if (found != 0) return found - 1u;
  return std::nullopt;
}

void Add(std::int16_t& total, std::int16_t value) {
  total = Wrap16(total + value);
}

// A bonus goes to the role its record names; the record is refused otherwise.
void CreditBonus(std::optional<std::size_t> role, std::int16_t value) {
  if (role) {
    Add(records.tallies.bonus_level[*role], value);
  } else {
    ReportRecordError("*ERROR* Ruolo non corretto");
  }
}

// A byte as the upper line holds it: only a to z change.
char UpperLetter(char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
}

// Whether `field` reads as `keyword` once its letters are in upper case.
bool IsKeyword(std::string_view field, std::string_view keyword) {
  if (field.size() != keyword.size()) return false;
  for (std::size_t at = 0; at < field.size(); ++at) {
    if (UpperLetter(field[at]) != keyword[at]) return false;
  }
  return true;
}

// Where a record's first two commas are; npos for one it does not have.
struct CommaPlaces {
  std::size_t first;
  std::size_t second;
};

CommaPlaces FindCommasByteByByte(std::string_view line) {
  const std::size_t first = line.find(',');
  const std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
  return {first, second};
}

#ifdef __SSE2__
// Bit k set where byte k of the 16 from `bytes` is a comma.
std::uint32_t CommaBits(const char* bytes) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(','))));
}
#endif

// Most records hold both commas within their first 32 bytes, where two
// vector compares find them at once; the rest are searched a byte at a time.
// A record in the input's buffer has bytes after it that may be read, so
// both blocks are loaded from its start and the marks past its end dropped,
// whatever its size.
template <bool kInPlace>
CommaPlaces FindCommas(std::string_view line) {
#ifdef __SSE2__
  constexpr std::size_t kBlock = 16;
  static_assert(2 * kBlock <= kReadableAfterLine);
  if (kInPlace || line.size() >= kBlock) {
    const bool whole = line.size() <= 2 * kBlock;
    std::uint32_t bits = 0;
    if constexpr (kInPlace) {
      const auto in_line =
          static_cast<std::uint32_t>((std::uint64_t{1} << std::min(line.size(), 2 * kBlock)) - 1);
      bits = (CommaBits(line.data()) | (CommaBits(line.data() + kBlock) << kBlock)) & in_line;
    } else {
      // The second load ends with a record of up to 32 bytes, overlapping
      // the first, so that together they hold it whole; of a longer record
      // they hold the first 32 bytes.
      const std::size_t second_at = whole ? line.size() - kBlock : kBlock;
      bits = CommaBits(line.data()) | (CommaBits(line.data() + second_at) << second_at);
    }
    const std::uint32_t after_first = bits & (bits - 1);
    if (after_first != 0) {
      return {static_cast<std::size_t>(std::countr_zero(bits)),
              static_cast<std::size_t>(std::countr_zero(after_first))};
    }
    if (whole) {
      return {bits != 0 ? static_cast<std::size_t>(std::countr_zero(bits)) : std::string_view::npos,
              std::string_view::npos};
    }
  }
#endif
  return FindCommasByteByByte(line);
}

// Reads a record as ReadSheetRecord does; a record in the input's buffer,
// as TakeLinesInPlace gives it, has bytes after it that may be read, so that
// its commas are found by vector whatever its size and its level may be
// found among those read before.
template <bool kInPlace>
void ReadRecord(std::string_view line, std::int16_t record_number) {
  records.line = line;
  records.record_number = record_number;
  // The fields are read in the line itself: commas and blanks have no case,
  // the role letter and the keywords are compared in upper case a byte at a
  // time, and the value rule reads letters in either case alike.
  const auto [first_comma, second_comma] = FindCommas<kInPlace>(line);
  const std::string_view first_field = line.substr(0, first_comma);
  std::optional<std::size_t> role;
  std::int16_t value = 0;
  if (second_comma != std::string_view::npos) {
    // The role field runs up to and with the second comma, so an empty one
    // yields the comma itself, which is no role.
    std::size_t letter = first_comma + 1;
    // One blank before a role word is common and taken without a branch;
    // the second test then all but always fails, which is foreseen.
    letter += static_cast<std::size_t>(line[letter] == ' ');
    while (line[letter] == ' ') ++letter;
    role = RoleOf(UpperLetter(line[letter]));
    const std::string_view rest = line.substr(second_comma + 1);
    value = kInPlace ? ReadLevelInBuffer(rest) : ReadLevel(rest);
  }

  SheetTallies& tallies = records.tallies;
  // Every keyword starts with a point, so most records are players at once.
  const bool keyword = !first_field.empty() && first_field.front() == '.';
  if (keyword && IsKeyword(first_field, ".MAS")) {
    tallies.mas_flag = 1;
  } else if (keyword && IsKeyword(first_field, ".TFG")) {
    tallies.tfg_flag = 1;
  } else if (keyword && IsKeyword(first_field, ".CAT")) {
    tallies.cat_flag = 1;
    CreditBonus(role, value);
  } else if (keyword && IsKeyword(first_field, ".PGP")) {
    CreditBonus(role, value);
    Add(tallies.pgp_total, value);
  } else if (keyword && IsKeyword(first_field, ".D")) {
    CreditBonus(role, value);
    Add(tallies.d_total, value);
  } else if (role) {
    Add(tallies.role_count[*role], 1);
    Add(tallies.role_level[*role], value);
  } else {
    ReportRecordError("*ERROR* Ruolo non corretto");
  }
}

}  // namespace

const SheetTallies& Tallies() {
  return records.tallies;
}

void ResetTallies() {
  records.tallies = SheetTallies{};
  // Record numbers start again with each sheet, so they match its lines.
  records.lines_counted = 0;
  records.error_lines = 0;
}

void CheckSheetLine(std::string_view line) {
  records.lines_counted = Wrap16(records.lines_counted + 1);
  if (!line.empty()) ReadSheetRecord(line, records.lines_counted);
}

void CheckSheetLines(std::span<const std::string_view> lines, std::size_t& checked) {
  // The count stays in a register and is given back once, or where a record
  // ends the run.
  std::size_t done = 0;
  try {
    for (; done < lines.size(); ++done) {
      records.lines_counted = Wrap16(records.lines_counted + 1);
      if (!lines[done].empty()) ReadRecord<true>(lines[done], records.lines_counted);
    }
  } catch (...) {
    checked += done;
    throw;
  }
  checked += done;
}

void ReadSheetRecord(std::string_view line, std::int16_t record_number) {
  ReadRecord<false>(line, record_number);
}

void ReportRecordError(std::string_view message) {
  PrintText("Record ");
  PrintNumber(records.record_number);
  PrintText(": ");
  PrintText(records.line);
  EndLine();
  PrintErrorLine(message);
}

void PrintErrorLine(std::string_view message) {
  PrintLine(message);
  ++records.error_lines;
  if (error_listener != nullptr) error_listener(message, error_listener_context);
}

std::uint64_t ErrorLineCount() {
  return records.error_lines;
}

void ListenToErrorLines(ErrorLineListener listener, void* context) {
  error_listener = listener;
  error_listener_context = context;
}

}  // namespace velmor
