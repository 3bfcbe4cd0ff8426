// Telling text read with the wrong tables from text read with its own.
// velmor draws each character's table afresh with equal chance, so with the
// right tables the groups behind each decoded byte value spread over the
// five tables as a fair draw does, whatever the text. With other tables each
// group stands for another byte, and a decoded byte value comes nearly
// always from one table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "encoder/code_tables.h"

namespace velmor {

/// What velmor-decode says of a file that reads as if encoded with other tables.
inline constexpr std::string_view kWrongTablesWords =
    "decoded with the wrong tables? the text does not read as text; name the key it was "
    "encoded with by --tables or VELMOR_TABLES";
/// What it says of a file too short for the key to be checked.
inline constexpr std::string_view kKeyNotCheckedWords =
    "the key could not be checked: too few of the text's characters recur";

/// What the spread of a file's groups says of the tables it was read with.
enum class KeyVerdict {
  kOwn,       // no sign of other tables
  kWrong,     // a spread a file under its own key shows less than once in a million
  kTooShort,  // too few recurring characters to tell either way
};

/// The evidence of the groups of decoded lines. Each distinct encoded line
/// counts once, so that copies of an encoded file add nothing: under its own
/// key, every character of a line encoded afresh is an independent fair draw
/// among the five tables.
class KeyEvidence {
 public:
  /// Counts a decoded line, `tables` holding the table (0 to 4) of each of
  /// its characters, unless the same encoded line was counted before.
  void Take(std::string_view line, std::string_view tables);
  /// The verdict on the lines counted so far.
  KeyVerdict Verdict() const;
  /// The natural logarithm of the evidence against the key: under the file's
  /// own key its exponential averages 1 at most, so it reaches ln(10^6) at
  /// most once in a million files.
  double Evidence() const;
  /// The most evidence the counted lines could give, had every decoded byte
  /// value come from one table.
  double MostEvidence() const;

 private:
  std::unordered_set<std::uint64_t> seen_;  // hashes of the encoded lines counted
  std::array<std::array<std::uint64_t, kCodeTableCount>, kCodeTableSize> counts_{};
};

}  // namespace velmor
