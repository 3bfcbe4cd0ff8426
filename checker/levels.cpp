#include "checker/levels.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "text/line_splitter.h"
#include "text/value_rule.h"

namespace velmor {

namespace {

// What QuickLevel gives for text that the value rule itself must read.
constexpr int kNotQuick = std::numeric_limits<int>::min();

// A level's bytes, one at a time, and 0 past its end, which no test here
// takes for part of a number.
class LevelBytes {
 public:
  explicit LevelBytes(std::string_view text) : text_(text) {}
  unsigned char operator[](std::size_t place) const {
    return place < text_.size() ? static_cast<unsigned char>(text_[place]) : 0;
  }
  std::size_t size() const { return text_.size(); }
  LevelBytes From(std::size_t place) const { return LevelBytes(text_.substr(place)); }

 private:
  std::string_view text_;
};

bool IsDigit(unsigned char byte) {
  return byte >= '0' && byte <= '9';
}

// Whether the value rule passes over the byte at `place` as a blank.
bool IsBlank(const LevelBytes& bytes, std::size_t place) {
  const unsigned char byte = bytes[place];
  return byte == ' ' || byte == '\t' || byte == '\n' || (byte == '\r' && place < bytes.size());
}

// Whether `byte` is a sign.
bool IsSign(unsigned char byte) {
  return byte == '-' || byte == '+';
}

// The value of a radix number of up to four digits, `bytes` following its
// "&": "&H1F", "&O17", "&17". kNotQuick for no digit, a sign, more digits or
// the long suffix "&", which the value rule itself must read.
int QuickRadix(const LevelBytes& bytes) {
  constexpr std::size_t kMostDigits = 4;
  std::size_t at = 0;
  unsigned base = 8;
  if (bytes[at] == 'H' || bytes[at] == 'h') {
    base = 16;
    ++at;
  } else if (bytes[at] == 'O' || bytes[at] == 'o') {
    ++at;
  }
  const std::size_t first = at;
  unsigned magnitude = 0;
  for (;; ++at) {
    const unsigned char byte = bytes[at];
    unsigned digit = 99;
    if (byte >= '0' && byte <= '9') digit = static_cast<unsigned>(byte - '0');
    if (byte >= 'A' && byte <= 'F') digit = static_cast<unsigned>(byte - 'A' + 10);
    if (byte >= 'a' && byte <= 'f') digit = static_cast<unsigned>(byte - 'a' + 10);
    if (digit >= base) break;
    if (at - first == kMostDigits) return kNotQuick;
    magnitude = magnitude * base + digit;
  }
  if (at == first || bytes[at] == '&') return kNotQuick;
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
int QuickLevel(const LevelBytes& bytes) {
  constexpr std::size_t kMostDigits = 4;
  // As far as the value rule looks from the number's first byte.
  constexpr std::size_t kMostExamined = 255;
  // Records of different shapes follow one another in no order, so what
  // may or may not be there is taken without a branch where that is cheap:
  // one leading blank, a sign, one blank after the number.
  std::size_t at = static_cast<std::size_t>(bytes[0] == ' ');
  while (bytes[at] == ' ') ++at;
  const std::size_t start = at;
  if (bytes[at] == '&') return QuickRadix(bytes.From(at + 1));
  const bool negative = bytes[at] == '-';
  at += static_cast<std::size_t>(IsSign(bytes[at]));
  const std::size_t whole_start = at;
  int whole = 0;
  for (; IsDigit(bytes[at]); ++at) {
    if (at - whole_start == kMostDigits) return kNotQuick;
    whole = whole * 10 + (bytes[at] - '0');
  }
  const std::size_t whole_digits = at - whole_start;
  std::size_t fraction_digits = 0;
  int fraction = 0;
  const bool point = bytes[at] == '.';
  if (point) {
    for (++at; IsDigit(bytes[at]); ++at) {
      if (++fraction_digits > kMostDigits) return kNotQuick;
      fraction = fraction * 10 + (bytes[at] - '0');
    }
  }
  if (whole_digits + fraction_digits == 0) return kNotQuick;
  at += static_cast<std::size_t>(IsBlank(bytes, at));
  while (IsBlank(bytes, at)) ++at;
  if (at - start >= kMostExamined) return kNotQuick;
  const unsigned char next = bytes[at];
  const unsigned char lower = next | 0x20;
  if (lower == 'e' || lower == 'd') {
    ++at;
    const bool exponent_negative = bytes[at] == '-';
    at += static_cast<std::size_t>(IsSign(bytes[at]));
    if (!IsDigit(bytes[at])) return kNotQuick;
    const int written = bytes[at++] - '0';
    // A blank may join more digits to it, and a suffix after it is refused.
    if (IsDigit(bytes[at]) || IsBlank(bytes, at) || bytes[at] == '%' || bytes[at] == '&') {
      return kNotQuick;
    }
    if (at - start >= kMostExamined) return kNotQuick;
    return ScaledLevel(whole, fraction, fraction_digits, exponent_negative ? -written : written,
                       negative);
  }
  const bool goes_on = IsDigit(next) || next == '.';
  const bool checked_suffix = point && (next == '%' || next == '&');
  if (goes_on || checked_suffix) return kNotQuick;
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

// The level of `text` read afresh.
std::int16_t LevelOf(std::string_view text) {
  const int quick = QuickLevel(LevelBytes(text));
  return quick != kNotQuick ? static_cast<std::int16_t>(quick) : ToInteger(ValueOf(text));
}

// The longest level text that is remembered: longer ones are rare.
constexpr std::size_t kLongestKnown = 16;
static_assert(kLongestKnown <= kReadableAfterLine);

// A level text read before, as the 16 bytes from its start with those past
// its end cleared, its size and the level it gave.
struct KnownLevel {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::size_t size = kLongestKnown + 1;  // no text's: the slot is free
  std::int16_t level = 0;
};

// Levels already read, by their text. A sheet writes its levels in few
// ways, and finding one here costs no guess about its shape, which reading
// it does when records of different shapes follow one another. Filled as
// levels are read and never emptied, since a text always gives the same
// level; a text the value rule refuses is never kept, and a slot that two
// texts share keeps the last one.
constexpr std::size_t kKnownLevels = 256;
struct LevelsState {
  std::array<KnownLevel, kKnownLevels> known;
};
LevelsState levels;

// The bytes of a text of each size within 16 bytes: every bit of its own
// bytes set, none of those after.
constexpr std::array<std::array<unsigned char, kLongestKnown>, kLongestKnown + 1> kOwnBytes = [] {
  std::array<std::array<unsigned char, kLongestKnown>, kLongestKnown + 1> own{};
  for (std::size_t size = 0; size <= kLongestKnown; ++size) {
    for (std::size_t at = 0; at < size; ++at) own[size][at] = 0xFF;
  }
  return own;
}();

// The eight bytes at `bytes`, in whichever order the machine keeps them.
std::uint64_t EightBytes(const void* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

std::int16_t ReadLevel(std::string_view text) {
  return LevelOf(text);
}

std::int16_t ReadLevelInBuffer(std::string_view text) {
  if (text.size() > kLongestKnown) return LevelOf(text);
  const std::uint64_t low = EightBytes(text.data()) & EightBytes(kOwnBytes[text.size()].data());
  const std::uint64_t high =
      EightBytes(text.data() + 8) & EightBytes(kOwnBytes[text.size()].data() + 8);
  constexpr int kIndexBits = std::bit_width(kKnownLevels - 1);
  const std::uint64_t mixed =
      (low * 0x9E3779B97F4A7C15u) ^ (high * 0xC2B2AE3D27D4EB4Fu) ^ text.size();
  KnownLevel& known = levels.known[mixed >> (64 - kIndexBits)];
  // One test of the three, so that a text seen before is one guess that holds.
  if ((known.low == low) & (known.high == high) & (known.size == text.size())) {
    return known.level;
  }
  const std::int16_t level = LevelOf(text);
  known = {low, high, text.size(), level};
  return level;
}

}  // namespace velmor
