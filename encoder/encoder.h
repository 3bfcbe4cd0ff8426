// The line encoder: each byte of a line becomes a four-digit code group
// naming a table drawn at random and the byte's position in it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "encoder/code_tables.h"
#include "encoder/format.h"
#include "encoder/random.h"
#include "encoder/scan.h"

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
/// Writes to the output channel, as `EncodeLine` would one by one, the
/// leading lines of `lines` that fit in its buffer before it must be written
/// out, and gives how many those were. The lines are as `TakeLinesInPlace`
/// gives them.
std::size_t EncodeLinesInBuffer(std::span<const std::string_view> lines);
/// Appends the encoded form of `line`, line breaks included, to `out`,
/// drawing one table per character from `random` and scanning by `path`.
void AppendEncodedLine(std::string& out, std::string_view line, const CodeTables& tables,
                       RandomGenerator& random, ScanPath path = ChosenScanPath());

/// The room a line of `length` characters takes in the output buffer: a
/// group per character, the end-of-line group, every line break, and the
/// padding of the record end's one eight-byte store. Where the writes of an
/// encoded file end follows from it.
constexpr std::size_t EncodedRoom(std::size_t length) {
  return kGroupWidth * (length + 1) + kLineBreakSize * (length / kGroupsPerLine + 1) +
         (sizeof(RecordEndStore::bytes) - kRecordEndSize);
}

/// The byte a code group stands for, or nothing when the group names no
/// table 1 to 5 and position 1 to 256.
std::optional<unsigned char> DecodeGroup(int group, const CodeTables& tables);

}  // namespace velmor
