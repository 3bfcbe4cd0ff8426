/*
 * Fixes how a text becomes a number and how a number becomes a 16-bit integer. ValueOf reads as
 * much of the text as makes a number and gives 0 when there is none. Overflow and a suffix that
 * does not suit the number are thrown as RefusedValue, which FailureOfValue turns into a result
 * that can be compared. ToInteger rounds and then refuses what is out of range, while Wrap16 wraps
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/int16.h"
#include "io/fatal.h"
#include "tests/support.h"
#include "text/value_rule.h"

namespace velmor {
namespace {

// Gives the failure ValueOf throws for the text, or no value when the text is accepted. An
// exception of another type passes through and fails the test.
std::optional<Failure> FailureOfValue(std::string_view text) {
  try {
    ValueOf(text);
  } catch (const RefusedValue& caught) {
    return caught.failure;
  }
  return std::nullopt;
}

TEST(ValueOf, WorkedValues) {
  struct Case {
    std::string text;
    double value;
  };
  // Blanks inside a number are skipped, so "1 . 5 e 1" reads as 1.5e1, which is 15. Four
  // hexadecimal digits count as a signed 16-bit number, &HFFFF being -1, unless the suffix &
  // widens them to 65535. Of &H1FFFFFFFF the low 32 bits remain, again -1.
  const Case cases[] = {
      {"7", 7},
      {"+7", 7},
      {"  7", 7},
      {"7  ", 7},
      {"\t\n7", 7},
      {"1 2", 12},
      {"6.5", 6.5},
      {".5", 0.5},
      {"1.2.3", 1.2},
      {"5,X", 5},
      {"12abc", 12},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1E+3", 1000},
      {"25E-1", 2.5},
      {"1E", 1},
      {"1EX", 1},
      {"1+5", 1},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"--5", 0},
      {"E5", 0},
      {"1E-400", 0},
      {"6%", 6},
      {"6#", 6},
      {"6!", 6},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&17", 15},
      {"&HFFFF", -1},
      {"&", 0},
      {"&H", 0},
      {"5 punti", 5},
      {"5 D3", 5000},
      {"- 5", -5},
      {"1 . 5 e 1", 15},
      {"7.5", 7.5},
      {"-0.5", -0.5},
      {"\r7", 7},
      {"1\r2", 12},
      {std::string("3\0"
                   "9",
                   3),
       3},
      {"&H8000", -32768},
      {"&HFFFF&", 65535},
      {"&H10000", 65536},
      {"&H-1", -1},
      {"&O8", 0},
      {"&HFFFFFFFF", -1},
      {"&H1FFFFFFFF", -1},
      {"-32768%", -32768},
      {"2147483647&", 2147483647.0},
      {"0.000123", 0.000123},
      {"007", 7},
      {"1e", 1},
      {"-0", 0},
      // Each the nearest double, however many digits and whatever the power.
      {"4.35", 4.35},
      {"0.1", 0.1},
      {"123456789012345", 123456789012345.0},
      {"9007199254740993", 9007199254740993.0},
      {"1234567890123456789", 1234567890123456780.0},
      {"1E22", 1e22},
      {"1E23", 1e23},
      {"3e-23", 3e-23},
      {"1.7976931348623157E308", 1.7976931348623157e308},
  };
  // EXPECT_EQ compares doubles exactly, so a result one bit off the nearest double fails.
  for (const Case& c : cases) EXPECT_EQ(ValueOf(c.text), c.value) << '"' << c.text << '"';
}

TEST(ValueOf, NearestDoubleAtTheEdgesOfItsRange) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      // A halfway case goes to even; a digit past the half goes up.
      {"9007199254740995", 9007199254740996.0},
      {"9007199254740993.01", 9007199254740994.0},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"1.7976931348623158e308", 1.7976931348623157e308},
      {"123456789012345678e-300", 1.23456789012345678e-283},
      {"4.4501477170144028e-308", 4.4501477170144028e-308},
      // Below the least normal double is 0.
      {"1e-310", 0},
      {"4.9e-324", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ValueOf(c.text), c.value) << '"' << c.text << '"';
  // The text ending in 158e308 above still rounds down to the largest double; this one lies more
  // than half a step beyond it and overflows.
  EXPECT_EQ(FailureOfValue("1.7976931348623159e308"), Failure::kOverflow);
}

TEST(ValueOf, FailuresAreFatal) {
  struct Case {
    std::string text;
    Failure failure;
  };
  // The suffix % asks for a whole number of 16 bits and & for one of 32, so 32768% and 2147483648&
  // are each one too large. 1E2% is refused although 100 would fit: an exponent does not go with
  // %.
  const Case cases[] = {
      {"1E400", Failure::kOverflow},
      {"1D309", Failure::kOverflow},
      {"6.5%", Failure::kTypeMismatch},
      {"40000%", Failure::kTypeMismatch},
      {"%", Failure::kTypeMismatch},
      {"1E2%", Failure::kTypeMismatch},
      {"-%", Failure::kTypeMismatch},
      {"32768%", Failure::kTypeMismatch},
      {"2147483648&", Failure::kTypeMismatch},
      {"1.5&", Failure::kTypeMismatch},
      {"1" + std::string(250, '0') + "E100", Failure::kOverflow},
      {"1E" + std::string(30, '9'), Failure::kOverflow},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureOfValue(c.text), c.failure) << c.text;
}

TEST(ValueOf, LongDigitStringsKeepEighteenSignificantDigits) {
  // Digits past the eighteenth are dropped, not rounded, but still move the point.
  EXPECT_EQ(ValueOf("1234567890123456789"), 1234567890123456780.0);
  EXPECT_EQ(ValueOf("9999999999999999999"), 9999999999999999990.0);
  EXPECT_EQ(ValueOf("0.1234567890123456789"), 0.123456789012345678);
  EXPECT_EQ(ValueOf("00000000000000000000001"), 1);
  // The 1 and 17 zeros are kept; the 83 zeros dropped still count as powers of ten, 17 + 83 = 100.
  EXPECT_EQ(ValueOf("1" + std::string(100, '0')), 1e100);
  EXPECT_EQ(ValueOf("1." + std::string(100, '9')), 1.99999999999999999);
}

TEST(ValueOf, NoMoreThan255CharactersAreExamined) {
  // Counting starts at the number, after the leading blanks.
  const std::string inner_blanks(253, ' ');
  EXPECT_EQ(ValueOf("   1" + inner_blanks + "23"), 12);  // the 3 is the 256th character
  EXPECT_EQ(ValueOf(std::string(300, '1')), ValueOf(std::string(255, '1')));
  EXPECT_EQ(ValueOf(std::string(300, '1')), 1.11111111111111111e254);
  // A suffix past the limit is never looked at.
  EXPECT_EQ(FailureOfValue("6.5" + std::string(251, ' ') + "%"), Failure::kTypeMismatch);
  // Three characters and 252 blanks make 255, so the % is the 256th and 6.5 is accepted.
  EXPECT_EQ(FailureOfValue("6.5" + std::string(252, ' ') + "%"), std::nullopt);
}

TEST(ValueOf, ExponentOfThirtyDigitsSaturates) {
  EXPECT_EQ(ValueOf("1E-" + std::string(30, '9')), 0);
  EXPECT_EQ(ValueOf("0E" + std::string(30, '9')), 0);
}

TEST(ValueOf, NegativeZeroIsZero) {
  const double value = ValueOf("-0");
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(ToInteger(value), 0);
  EXPECT_EQ(ToInteger(ValueOf("-0.5")), 0);
}

TEST(ToInteger, RoundsHalvesToEven) {
  struct Case {
    double value;
    std::int16_t integer;
  };
  // The range is judged after rounding: -32768.5 goes to the even -32768 and passes, while 32767.5
  // would go to 32768 and is refused in the next test.
  const Case cases[] = {{6.5, 6},         {7.5, 8},           {2.5, 2},   {3.5, 4},
                        {-2.5, -2},       {-0.5, 0},          {0.4, 0},   {0.6, 1},
                        {32767.4, 32767}, {-32768.5, -32768}, {-1.5, -2}, {1e-300, 0}};
  for (const Case& c : cases) EXPECT_EQ(ToInteger(c.value), c.integer) << c.value;
}

TEST(ToInteger, OutOfRangeIsOverflow) {
  for (const double value : {32767.5, 40000.0, -32768.6, -1e300, 1e300}) {
    try {
      ToInteger(value);
      ADD_FAILURE() << value << " was accepted";
    } catch (const RefusedValue& caught) {
      EXPECT_EQ(caught.failure, Failure::kOverflow) << value;
    }
  }
}

TEST(Wrap16, SumsWrapModulo65536) {
  EXPECT_EQ(Wrap16(32767 + 1), -32768);
  // 60000 - 65536 = -5536.
  EXPECT_EQ(Wrap16(3 * 20000), -5536);
  EXPECT_EQ(Wrap16(-32768 - 1), 32767);
}

}  // namespace
}  // namespace velmor
