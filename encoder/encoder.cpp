/*
 * Encodes a line through WriteLines as a span of one, and turns a group number back into its byte
 * by direct lookup.
 */
#include "encoder/encoder.h"

namespace velmor {

void AppendEncodedLine(std::string& out, std::string_view line, const CodeTables& tables,
                       RandomGenerator& random, ScanPath path) {
  const std::size_t start = out.size();
  // WriteLines may write past the end it returns, so the slack stays until the last resize cuts it
  // off.
  out.resize(start + EncodedRoom(line.size()) + kScanSlack);
  char* const first = out.data() + start;
  char* const last = WriteLines(path, tables, random, std::span(&line, 1), first);
  out.resize(start + static_cast<std::size_t>(last - first));
}

std::optional<unsigned char> DecodeGroup(int group, const CodeTables& tables) {
  // Group 2017 is table 2, position 17, read at [1][16].
  const int table = group / 1000;
  const int position = group % 1000;
  if (table < 1 || table > static_cast<int>(kCodeTableCount) || position < 1 ||
      position > static_cast<int>(kCodeTableSize)) {
    return std::nullopt;
  }
  return tables[static_cast<std::size_t>(table - 1)][static_cast<std::size_t>(position - 1)];
}

}  // namespace velmor
