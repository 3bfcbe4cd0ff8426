// Telling text read with the wrong tables from text read with the right
// ones. velmor draws each character's table at random, so with the right
// tables every byte that recurs was read from several of its five groups
// evenly, and the text holds letters, digits and blanks. With other tables
// each group stands for another byte: a recurring byte comes mostly from
// one group, and the text is full of control bytes and symbols.
#pragma once

#include <cstdint>
#include <string_view>

#include "decoder/decoder.h"
#include "encoder/code_tables.h"

namespace velmor {

/// What velmor-decode says of a file that reads as if encoded with other tables.
inline constexpr std::string_view kWrongTablesWords =
    "decoded with the wrong tables? the text does not read as text; name the key it was "
    "encoded with by --tables or VELMOR_TABLES";

/// Tallies the bytes of decoded text, line ends left out: how much of it
/// reads as text.
class TextTally {
 public:
  /// Counts the bytes of `lines`, whole decoded lines with or without their
  /// line ends.
  void Take(std::string_view lines);
  /// How many bytes were counted.
  std::uint64_t Bytes() const { return bytes_; }
  /// What they weigh together: below 0 for text, above for symbols and
  /// control bytes.
  std::int64_t Weight() const { return weight_; }

 private:
  std::uint64_t bytes_ = 0;
  std::int64_t weight_ = 0;
};

/// Whether text decoded with `tables`, whose groups were read as `groups`
/// counts and whose bytes `text` tallies, was most likely encoded with other
/// tables.
bool ReadWithWrongTables(const GroupCounts& groups, const CodeTables& tables,
                         const TextTally& text);

}  // namespace velmor
