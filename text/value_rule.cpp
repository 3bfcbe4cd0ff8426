#include "text/value_rule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "text/refusal.h"

namespace velmor {

namespace {

constexpr std::size_t kMaxExamined = 255;
constexpr std::size_t kMaxSignificantDigits = 18;
// Far beyond any double, small enough that sums of exponents never overflow.
constexpr long kExponentCap = 100000;

bool IsBlank(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}
bool IsDigit(char byte) {
  return byte >= '0' && byte <= '9';
}

// Reads the bytes of a decimal number, skipping blanks wherever they stand.
class DecimalReader {
 public:
  explicit DecimalReader(std::string_view text) : text_(text) {}
  char Peek() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  void Take() { ++at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

int DigitValue(char byte, int base) {
  int value = 99;
  if (IsDigit(byte)) value = byte - '0';
  if (byte >= 'A' && byte <= 'F') value = byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
  return value < base ? value : -1;
}

double RadixValue(std::string_view text) {
  std::size_t at = 0;
  int base = 8;
  if (at < text.size() && (text[at] == 'H' || text[at] == 'h')) {
    base = 16;
    ++at;
  } else if (at < text.size() && (text[at] == 'O' || text[at] == 'o')) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::uint32_t magnitude = 0;  // wraps, keeping the low 32 bits of a longer number
  bool any_digit = false;
  for (; at < text.size() && DigitValue(text[at], base) >= 0; ++at) {
    magnitude = magnitude * static_cast<std::uint32_t>(base) +
                static_cast<std::uint32_t>(DigitValue(text[at], base));
    any_digit = true;
  }
  if (!any_digit) return 0.0;
  const bool long_suffix = at < text.size() && text[at] == '&';
  const double value = magnitude <= 0xFFFF && !long_suffix
                           ? static_cast<double>(static_cast<std::int16_t>(magnitude))
                           : static_cast<double>(static_cast<std::int32_t>(magnitude));
  return negative ? -value : value;
}

// The significant digits of a decimal number, without leading zeros.
struct Digits {
  char text[kMaxSignificantDigits];
  std::size_t count = 0;
};

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr long kMostExactPower = 22;
// Up to this many digits make an integer that a double holds exactly.
constexpr std::size_t kMostExactDigits = 15;

// A whole number of any size, as 32-bit limbs with the lowest first: just
// enough arithmetic to divide one power-of-ten product by another exactly.
class WholeNumber {
 public:
  explicit WholeNumber(std::uint64_t value) {
    for (; value != 0; value >>= 32) limbs_.push_back(static_cast<std::uint32_t>(value));
  }
  void MultiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      carry += static_cast<std::uint64_t>(limb) * factor;
      limb = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
  }
  void ShiftLeft(long bits) {
    if (limbs_.empty() || bits <= 0) return;
    limbs_.insert(limbs_.begin(), static_cast<std::size_t>(bits / 32), 0);
    const int rest = static_cast<int>(bits % 32);
    if (rest == 0) return;
    std::uint32_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint32_t next = limb >> (32 - rest);
      limb = (limb << rest) | carry;
      carry = next;
    }
    if (carry != 0) limbs_.push_back(carry);
  }
  long BitLength() const {
    if (limbs_.empty()) return 0;
    long bits = 32 * static_cast<long>(limbs_.size() - 1);
    for (std::uint32_t top = limbs_.back(); top != 0; top >>= 1) ++bits;
    return bits;
  }
  bool IsZero() const { return limbs_.empty(); }
  // Whether this is at least `other` shifted left by `bits`; if so, takes it away.
  bool SubtractShifted(const WholeNumber& other, long bits) {
    WholeNumber shifted = other;
    shifted.ShiftLeft(bits);
    if (Compare(shifted) < 0) return false;
    std::int64_t borrow = 0;
    for (std::size_t at = 0; at < limbs_.size(); ++at) {
      std::int64_t difference = static_cast<std::int64_t>(limbs_[at]) - borrow -
                                (at < shifted.limbs_.size() ? shifted.limbs_[at] : 0);
      borrow = difference < 0 ? 1 : 0;
      limbs_[at] = static_cast<std::uint32_t>(difference + (borrow << 32));
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    return true;
  }

 private:
  int Compare(const WholeNumber& other) const {
    if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
    for (std::size_t at = limbs_.size(); at-- > 0;) {
      if (limbs_[at] != other.limbs_[at]) return limbs_[at] < other.limbs_[at] ? -1 : 1;
    }
    return 0;
  }

  std::vector<std::uint32_t> limbs_;
};

// The double nearest to `whole` times ten to `exponent`, halves to even,
// worked out in whole numbers so that every platform gives the same one; a
// result below the least normal double is 0, one beyond the largest overflows.
double ExactScaledValue(std::uint64_t whole, long exponent) {
  WholeNumber numerator(whole);
  WholeNumber denominator(1);
  for (long power = 0; power < (exponent < 0 ? -exponent : exponent); ++power) {
    (exponent < 0 ? denominator : numerator).MultiplyBy(10);
  }
  // Shifted so that the quotient has 54 or 55 bits: the 53 that a double
  // keeps, then the ones that round it.
  const long shift = 54 - (numerator.BitLength() - denominator.BitLength());
  if (shift > 0) numerator.ShiftLeft(shift);
  if (shift < 0) denominator.ShiftLeft(-shift);
  std::uint64_t quotient = 0;
  for (long bit = 55; bit >= 0; --bit) {
    if (numerator.SubtractShifted(denominator, bit)) quotient |= std::uint64_t{1} << bit;
  }
  long dropped = 0;
  while ((quotient >> dropped) >= (std::uint64_t{1} << 53)) ++dropped;
  std::uint64_t kept = quotient >> dropped;
  const std::uint64_t rest = quotient & ((std::uint64_t{1} << dropped) - 1);
  const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  if (rest > half || (rest == half && (!numerator.IsZero() || (kept & 1) != 0))) ++kept;
  const long binary_exponent = dropped - shift;
  // kept is 2^52 to 2^53, so this is the power of two at or below the result.
  const long top = binary_exponent + (kept == (std::uint64_t{1} << 53) ? 53 : 52);
  if (top < std::numeric_limits<double>::min_exponent - 1) return 0.0;
  const double value = std::ldexp(static_cast<double>(kept), static_cast<int>(binary_exponent));
  if (std::isinf(value)) RefuseValue(Failure::kOverflow);
  return value;
}

// The correctly rounded double of `digits` times ten to `exponent`.
double ScaledValue(const Digits& digits, long exponent) {
  if (digits.count == 0) return 0.0;
  const long magnitude = exponent + static_cast<long>(digits.count);
  if (magnitude > 400) RefuseValue(Failure::kOverflow);
  if (magnitude < -400) return 0.0;
  std::uint64_t whole = 0;
  for (std::size_t at = 0; at < digits.count; ++at) {
    whole = whole * 10 + static_cast<std::uint64_t>(digits.text[at] - '0');
  }
  // Both numbers exact, so one multiplication or division rounds correctly.
  if (digits.count <= kMostExactDigits && exponent >= -kMostExactPower &&
      exponent <= kMostExactPower) {
    const double power = kExactPowersOfTen[exponent < 0 ? -exponent : exponent];
    const double exact = static_cast<double>(whole);
    return exponent < 0 ? exact / power : exact * power;
  }
  return ExactScaledValue(whole, exponent);
}

}  // namespace

double ValueOf(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() &&
         (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) {
    ++start;
  }
  if (start < text.size() && text[start] == '&') return RadixValue(text.substr(start + 1));
  DecimalReader reader(text.substr(start, kMaxExamined));

  bool negative = false;
  if (reader.Peek() == '+' || reader.Peek() == '-') {
    negative = reader.Peek() == '-';
    reader.Take();
  }
  Digits digits;      // significant digits kept
  long exponent = 0;  // power of ten that the kept digits are scaled by
  bool any_digit = false;
  bool point = false;
  for (char next = reader.Peek();; next = reader.Peek()) {
    if (IsDigit(next)) {
      any_digit = true;
      if (digits.count == 0 && next == '0') {
        if (point) --exponent;
      } else if (digits.count < kMaxSignificantDigits) {
        digits.text[digits.count++] = next;
        if (point) --exponent;
      } else if (!point) {
        ++exponent;  // a dropped digit still moves the point
      }
    } else if (next == '.' && !point) {
      point = true;
    } else {
      break;
    }
    reader.Take();
  }

  bool written_exponent = false;
  if (any_digit && (reader.Peek() == 'E' || reader.Peek() == 'e' || reader.Peek() == 'D' ||
                    reader.Peek() == 'd')) {
    written_exponent = true;
    reader.Take();
    bool exponent_negative = false;
    if (reader.Peek() == '+' || reader.Peek() == '-') {
      exponent_negative = reader.Peek() == '-';
      reader.Take();
    }
    long written = 0;
    for (char next = reader.Peek(); IsDigit(next); next = reader.Peek()) {
      written = std::min(written * 10 + (next - '0'), kExponentCap);
      reader.Take();
    }
    exponent += exponent_negative ? -written : written;
  }

  double value = any_digit ? ScaledValue(digits, exponent) : 0.0;
  if (any_digit && negative) value = -value;

  const bool digits_only = any_digit && !point && !written_exponent;
  const char suffix = reader.Peek();
  if (suffix == '%' && (!digits_only || value < -32768.0 || value > 32767.0)) {
    RefuseValue(Failure::kTypeMismatch);
  }
  if (suffix == '&' && (!digits_only || value < -2147483648.0 || value > 2147483647.0)) {
    RefuseValue(Failure::kTypeMismatch);
  }
  return value;
}

std::int16_t ToInteger(double value) {
  if (!(value >= -32768.5 && value < 32767.5)) RefuseValue(Failure::kOverflow);
  return static_cast<std::int16_t>(std::nearbyint(value));
}

}  // namespace velmor
