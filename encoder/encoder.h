// The line encoder: each byte of a line becomes a four-digit code group
// naming a table drawn at random and the byte's position in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoder/code_tables.h"
#include "encoder/random.h"
#include "encoder/scan.h"
#include "text/format.h"

namespace velmor {

/// Appends the encoded form of `line`, line breaks included, to `out`,
/// drawing one table per character from `random` and scanning by `path`.
void AppendEncodedLine(std::string& out, std::string_view line, const CodeTables& tables,
                       RandomGenerator& random, ScanPath path = ChosenScanPath());

/// The byte a code group stands for, or nothing when the group names no
/// table 1 to 5 and position 1 to 256.
std::optional<unsigned char> DecodeGroup(int group, const CodeTables& tables);

}  // namespace velmor
