// The line rules of text files, over bytes: a CR ends a line and takes one LF
// after it along; a LF alone is text, and so is a CR right after such a LF;
// NUL bytes are dropped; a Ctrl-Z ends the input. The caller feeds the bytes
// a buffer at a time; nothing here reads a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/refusal.h"

namespace velmor {

/// How many bytes of an input's buffer may be read past the end of every
/// line read in place (files' `TakeLinesInPlace`), so that the checker's
/// scans need no end tests.
inline constexpr std::size_t kReadableAfterLine = 64;

/// The longest line a file may hold.
inline constexpr std::size_t kMaxLineLength = 32767;

/// What stands at the front of the bytes once the last line end is done with.
enum class LineFront { kNeedBytes, kLine, kEnd };
/// How taking a line from the bytes went.
enum class LineStep { kNeedBytes, kComplete, kTooLong };

/// The state that a line end or a half-read line carries from one buffer to
/// the next.
class LineSplitter {
 public:
  /// Consumes from the front of `bytes` what the last line end still owns,
  /// then tells whether a line, the end of the input or nothing yet follows.
  LineFront Peek(std::string_view& bytes);
  /// Moves the bytes of the current line from the front of `bytes` into
  /// `line`; the line is complete at its CR or at a Ctrl-Z, which stays for
  /// `Peek` to find. At kNeedBytes the whole of `bytes` was taken.
  LineStep Take(std::string_view& bytes, std::string& line);
  /// Ends the current line where the input ran out.
  void EndAtLastByte() { after_line_feed_ = false; }

 private:
  bool line_feed_owed_ = false;   // the last line ended at a CR
  bool after_line_feed_ = false;  // the last byte of the line was a LF
};

/// The stops of the block of a buffer looked at last: where the block starts
/// and its CR, NUL and Ctrl-Z bytes, one bit each (see StopMarks).
struct StopBlock {
  std::size_t& base;
  std::uint64_t& marks;
};

/// Takes from the `end` bytes of `bytes`, from `start` on, the lines that
/// end at a CR with a byte after it and hold no NUL or Ctrl-Z and no LF
/// right before that CR, as views into `lines`, as many as it holds; stops
/// at any other line and at one that may be longer than `kMaxLineLength`.
/// Moves `start` past the line end of the last one and gives how many it took.
/// `bytes` may be read a block past `end`; `block` is kept from one call to
/// the next while the buffer's bytes stay the same.
std::size_t TakeLinesInBuffer(const char* bytes, std::size_t& start, std::size_t end,
                              StopBlock block, std::span<std::string_view> lines);

/// Where a line longer than kMaxLineLength is refused: one site, so that its
/// fatal report names the same address whoever reads the line.
SourceSite LongLineSite();

/// Every line of `bytes`, fed to a splitter `chunk` bytes at a time; nothing
/// when a line is too long.
std::optional<std::vector<std::string>> SplitLines(
    std::string_view bytes, std::size_t chunk = std::numeric_limits<std::size_t>::max());

}  // namespace velmor
