// The encoder as velmor's jobs run it: the tables in use, the random source,
// and each line's code groups written to the output channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmor {

/// Fills the encoder's tables: from the table file that VELMOR_TABLES names
/// when it is set, else the built-in ones. Gives the line to show the user
/// ("VELMOR_TABLES=league.tab: table 3 holds 17 twice") when the file is refused.
/// Called before any output is opened: from then on, no output may be the key.
std::optional<std::string> LoadCodeTables();

/// Seeds the encoder's random source; before the first line is encoded.
void SeedRandom(std::uint64_t seed);

/// Writes the code groups of `line` and the end-of-line group to the output
/// channel, with the tables in use and the encoder's random source.
void EncodeLine(std::string_view line);
/// How many lines `EncodeLinesInBuffer` wrote, of how many characters.
struct EncodedLines {
  std::size_t lines;
  std::size_t characters;
};
/// Writes to the output channel, as `EncodeLine` would one by one, the
/// leading lines of `lines` that fit in its buffer before it must be written
/// out, and tells how many those were. The lines are as `TakeLinesInPlace`
/// gives them.
EncodedLines EncodeLinesInBuffer(std::span<const std::string_view> lines);

}  // namespace velmor
