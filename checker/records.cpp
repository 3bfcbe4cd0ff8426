#include "checker/records.h"

#include <array>
#include <bit>
#include <limits>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "shell/int16.h"
#include "shell/text_io.h"
#include "shell/value_rule.h"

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

// What QuickLevel gives for text that the value rule itself must read.
constexpr int kNotQuick = std::numeric_limits<int>::min();

// The value of a radix number of up to four digits, `text` following its
// "&": "&H1F", "&O17", "&17". kNotQuick for no digit, a sign, more digits or
// the long suffix "&", which the value rule itself must read.
int QuickRadix(std::string_view text) {
  constexpr std::size_t kMostDigits = 4;
  std::size_t at = 0;
  unsigned base = 8;
  if (at < text.size() && (text[at] == 'H' || text[at] == 'h')) {
    base = 16;
    ++at;
  } else if (at < text.size() && (text[at] == 'O' || text[at] == 'o')) {
    ++at;
  }
  const std::size_t first = at;
  unsigned magnitude = 0;
  for (; at < text.size(); ++at) {
    const char byte = text[at];
    unsigned digit = 99;
    if (byte >= '0' && byte <= '9') digit = static_cast<unsigned>(byte - '0');
    if (byte >= 'A' && byte <= 'F') digit = static_cast<unsigned>(byte - 'A' + 10);
    if (byte >= 'a' && byte <= 'f') digit = static_cast<unsigned>(byte - 'a' + 10);
    if (digit >= base) break;
    if (at - first == kMostDigits) return kNotQuick;
    magnitude = magnitude * base + digit;
  }
  if (at == first || (at < text.size() && text[at] == '&')) return kNotQuick;
  // Four hexadecimal digits wrap into 16 bits, as the value rule reads them.
  return static_cast<std::int16_t>(magnitude);
}

// The level of `whole` and `fraction_digits` digits `fraction` after a point,
// times ten to `exponent` (-9 to 9), rounded as the value rule rounds its
// double; kNotQuick beyond 32767 or for a power that could make the double
// miss a half.
int ScaledLevel(int whole, int fraction, std::size_t fraction_digits, int exponent, bool negative) {
  static constexpr std::array<std::int64_t, 10> kPowers = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  const std::int64_t digits = whole * kPowers[fraction_digits] + fraction;
  const int power = exponent - static_cast<int>(fraction_digits);
  std::int64_t level = 0;
  if (power >= 0) {
    level = digits * kPowers[static_cast<std::size_t>(power)];
  } else {
    // Below a hundred millionth the quotient is never within the double's
    // error of a half unless it is one, which the double holds exactly.
    if (power < -8) return kNotQuick;
    const std::int64_t divisor = kPowers[static_cast<std::size_t>(-power)];
    level = digits / divisor;
    const std::int64_t twice_rest = 2 * (digits % divisor);
    if (twice_rest > divisor || (twice_rest == divisor && level % 2 == 1)) ++level;
  }
  if (level > 32767) return kNotQuick;
  return static_cast<int>(negative ? -level : level);
}

// The level of the common shapes of level text, as the value rule reads and
// rounds them: blanks, a sign glued to the number, up to four digits and
// perhaps a point and up to four more, then nothing or blanks and a byte
// that ends the number without a check ("5 punti", "-3", "6#", "7%", "12"),
// or an exponent of one digit right after its letter and sign ("1E1",
// "25E-1", "3 D0"); and short radix numbers ("&H1F"). kNotQuick for
// anything else, which the value rule itself must read: more digits, a
// suffix it checks after a point or an exponent, or a number that goes on
// after a blank ("1 2", "5 D 3"). A plain number, for an optional returned
// through memory costs a stalled load on every record.
int QuickLevel(std::string_view text) {
  constexpr std::size_t kMostDigits = 4;
  // As far as the value rule looks from the number's first byte.
  constexpr std::size_t kMostExamined = 255;
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t start = at;
  if (at < text.size() && text[at] == '&') return QuickRadix(text.substr(at + 1));
  const bool negative = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  const auto is_digit = [&](std::size_t place) {
    return place < text.size() && text[place] >= '0' && text[place] <= '9';
  };
  const std::size_t whole_start = at;
  int whole = 0;
  for (; is_digit(at); ++at) {
    if (at - whole_start == kMostDigits) return kNotQuick;
    whole = whole * 10 + (text[at] - '0');
  }
  const std::size_t whole_digits = at - whole_start;
  std::size_t fraction_digits = 0;
  int fraction = 0;
  const bool point = at < text.size() && text[at] == '.';
  if (point) {
    for (++at; is_digit(at); ++at) {
      if (++fraction_digits > kMostDigits) return kNotQuick;
      fraction = fraction * 10 + (text[at] - '0');
    }
  }
  if (whole_digits + fraction_digits == 0) return kNotQuick;
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
    ++at;
  }
  if (at - start >= kMostExamined) return kNotQuick;
  if (at < text.size()) {
    const char next = text[at];
    if (next == 'E' || next == 'e' || next == 'D' || next == 'd') {
      ++at;
      const bool exponent_negative = at < text.size() && text[at] == '-';
      if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
      if (!is_digit(at)) return kNotQuick;
      const int written = text[at++] - '0';
      // A blank may join more digits to it, and a suffix after it is refused.
      if (at < text.size() &&
          (is_digit(at) || text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
           text[at] == '\r' || text[at] == '%' || text[at] == '&')) {
        return kNotQuick;
      }
      if (at - start >= kMostExamined) return kNotQuick;
      return ScaledLevel(whole, fraction, fraction_digits, exponent_negative ? -written : written,
                         negative);
    }
    const bool goes_on = (next >= '0' && next <= '9') || next == '.';
    const bool checked_suffix = point && (next == '%' || next == '&');
    if (goes_on || checked_suffix) return kNotQuick;
  }
  // One half in units of the fraction's last digit, none without a fraction.
  static constexpr std::array<int, kMostDigits + 1> kHalves = {0, 5, 50, 500, 5000};
  const int half = kHalves[fraction_digits];
  // To the nearest integer, a half to the even one: far below 32767.5, and
  // the exact decimal rounds as the nearest double does. No branch, since
  // whether a half goes up follows the digit before it, which is random.
  // The tests are combined bit by bit, which no compiler makes a branch.
  const auto above_half = static_cast<unsigned>(fraction > half);
  const auto odd_half = static_cast<unsigned>(fraction == half) & static_cast<unsigned>(half > 0) &
                        static_cast<unsigned>(whole);
  whole += static_cast<int>((above_half | odd_half) & 1u);
  return negative ? -whole : whole;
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
CommaPlaces FindCommas(std::string_view line) {
#ifdef __SSE2__
  constexpr std::size_t kBlock = 16;
  if (line.size() >= kBlock) {
    // The second load ends with a record of up to 32 bytes, overlapping the
    // first, so that together they hold it whole; of a longer record they
    // hold the first 32 bytes.
    const std::size_t whole = line.size() <= 2 * kBlock;
    const std::size_t second_at = whole ? line.size() - kBlock : kBlock;
    const std::uint32_t bits =
        CommaBits(line.data()) | (CommaBits(line.data() + second_at) << second_at);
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
      if (!lines[done].empty()) ReadSheetRecord(lines[done], records.lines_counted);
    }
  } catch (...) {
    checked += done;
    throw;
  }
  checked += done;
}

void ReadSheetRecord(std::string_view line, std::int16_t record_number) {
  records.line = line;
  records.record_number = record_number;
  // The fields are read in the line itself: commas and blanks have no case,
  // the role letter and the keywords are compared in upper case a byte at a
  // time, and the value rule reads letters in either case alike.
  const auto [first_comma, second_comma] = FindCommas(line);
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
    // Most levels have a common shape, read without the value rule's detours.
    const int quick = QuickLevel(rest);
    value = quick != kNotQuick ? static_cast<std::int16_t>(quick) : ToInteger(ValueOf(rest));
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
}

std::uint64_t ErrorLineCount() {
  return records.error_lines;
}

}  // namespace velmor
