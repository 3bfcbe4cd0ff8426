// Reading encoded files back: groups of four digits, line breaks ignored,
// the end-of-line group ending each source line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "encoder/code_tables.h"

namespace velmor {

/// How often each code group was read: table 1's positions first, then
/// table 2's, and so on.
using GroupCounts = std::array<std::uint64_t, kCodeTableCount * kCodeTableSize>;

/// Turns encoded text back into the source lines, a chunk at a time.
class Decoder {
 public:
  /// Receives each finished source line, without a line end of its own.
  using LineSink = std::function<void(std::string_view line)>;

  /// Reads with `tables`, which must outlive the decoder.
  explicit Decoder(const CodeTables& tables) : tables_(tables) {}
  /// Decodes `chunk`, appending each finished source line and CR LF to
  /// `out`; false once the text is found faulty.
  bool Feed(std::string_view chunk, std::string& out);
  /// Decodes `chunk`, handing each finished source line to `take_line` as
  /// it is; false once the text is found faulty.
  bool FeedLines(std::string_view chunk, const LineSink& take_line);
  /// Checks that the text ended where a source line ended; false if not.
  bool Finish();
  /// What is wrong and where ("line 3, column 9: ..."), after a false.
  const std::string& Fault() const { return fault_; }
  /// How often each code group has been read so far.
  const GroupCounts& Groups() const { return groups_; }
  /// The table, 0 to 4, that each character of the line being handed to a
  /// sink was read from; valid while the sink runs.
  std::string_view LineTables() const { return line_tables_; }

 private:
  bool Fail(std::uint64_t line, std::uint64_t column, const std::string& what);
  bool TakeGroup(const LineSink& take_line);

  const CodeTables& tables_;
  std::string fault_;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
  bool after_carriage_return_ = false;
  std::string digits_;  // of the group being read
  std::uint64_t group_line_ = 0;
  std::uint64_t group_column_ = 0;
  std::string text_;           // of the source line being read
  std::string line_tables_;    // of each of its characters
  bool text_pending_ = false;  // groups read since the last end-of-line group
  std::uint64_t text_line_ = 0;
  std::uint64_t text_column_ = 0;
  GroupCounts groups_{};
};

}  // namespace velmor
