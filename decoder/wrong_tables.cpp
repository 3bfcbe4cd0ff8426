#include "decoder/wrong_tables.h"

#include <cmath>

namespace velmor {

namespace {

// What a byte weighs: the bytes of a sheet or any text below zero, the
// symbols and control bytes that fill text read with other tables above.
constexpr int kLetterOrDigit = -2;
constexpr int kBlankOrComma = -4;
constexpr int kSheetPunctuation = -2;  // . ' - + and tab
constexpr int kSymbol = 4;
constexpr int kControl = 12;
constexpr int kUtf8Part = -2;      // a byte of a well-formed UTF-8 character
constexpr int kOtherHighByte = 1;  // a letter of an 8-bit character set, or noise

// Text read with other tables is flagged only when both measures say so:
// the groups' spread over the tables is far from even (a z value of at least
// kLeastSpread), and that value and kTextFactor times the mean weight reach
// kVerdict together. Chosen by simulation so that no sheet or text read with
// its own tables comes near, while sheets of a dozen players read with other
// tables are always caught.
constexpr double kLeastSpread = 2.0;
constexpr double kTextFactor = 3.0;
constexpr double kVerdict = 5.0;
constexpr std::uint64_t kFewestBytes = 16;

bool IsLetterOrDigit(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9');
}

int WeightOfAscii(unsigned char byte) {
  if (IsLetterOrDigit(byte)) return kLetterOrDigit;
  if (byte == ' ' || byte == ',') return kBlankOrComma;
  if (byte == '.' || byte == '\'' || byte == '-' || byte == '+' || byte == '\t') {
    return kSheetPunctuation;
  }
  if (byte < 0x20 || byte == 0x7F) return kControl;
  return kSymbol;
}

// The bytes of the UTF-8 character that starts at `at`, or 0 when none does.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t next = at + 1; next < at + length; ++next) {
    const auto byte = static_cast<unsigned char>(text[next]);
    if (byte < 0x80 || byte > 0xBF) return 0;
  }
  return length;
}

// How far from even the groups behind each recurring byte are spread over
// the five tables, as a z value of their chi-square: near 0 with the tables
// the text was encoded with, large with others.
double SpreadOverTables(const GroupCounts& groups, const CodeTables& tables) {
  std::array<std::array<std::size_t, kCodeTableSize>, kCodeTableCount> position{};
  for (std::size_t table = 0; table < kCodeTableCount; ++table) {
    for (std::size_t at = 0; at < kCodeTableSize; ++at) position[table][tables[table][at]] = at;
  }
  double chi_square = 0;
  double freedom = 0;
  for (std::size_t byte = 0; byte < kCodeTableSize; ++byte) {
    std::array<double, kCodeTableCount> counts{};
    double total = 0;
    for (std::size_t table = 0; table < kCodeTableCount; ++table) {
      counts[table] = static_cast<double>(groups[table * kCodeTableSize + position[table][byte]]);
      total += counts[table];
    }
    if (total < 2) continue;
    const double expected = total / static_cast<double>(kCodeTableCount);
    for (const double count : counts)
      chi_square += (count - expected) * (count - expected) / expected;
    freedom += static_cast<double>(kCodeTableCount - 1);
  }
  return freedom == 0 ? 0 : (chi_square - freedom) / std::sqrt(2 * freedom);
}

}  // namespace

void TextTally::Take(std::string_view lines) {
  for (std::size_t at = 0; at < lines.size();) {
    const auto byte = static_cast<unsigned char>(lines[at]);
    if (byte == '\r' || byte == '\n') {
      ++at;
      continue;
    }
    if (byte < 0x80) {
      weight_ += WeightOfAscii(byte);
      ++bytes_;
      ++at;
      continue;
    }
    const std::size_t length = Utf8Length(lines, at);
    if (length == 0) {
      weight_ += kOtherHighByte;
      ++bytes_;
      ++at;
      continue;
    }
    weight_ += kUtf8Part * static_cast<std::int64_t>(length);
    bytes_ += length;
    at += length;
  }
}

bool ReadWithWrongTables(const GroupCounts& groups, const CodeTables& tables,
                         const TextTally& text) {
  if (text.Bytes() < kFewestBytes) return false;
  const double spread = SpreadOverTables(groups, tables);
  const double mean_weight = static_cast<double>(text.Weight()) / static_cast<double>(text.Bytes());
  return spread >= kLeastSpread && spread + kTextFactor * mean_weight >= kVerdict;
}

}  // namespace velmor
