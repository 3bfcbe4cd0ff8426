#include "text/line_splitter.h"

#include <algorithm>
#include <bit>

#include "text/stop_marks.h"

namespace velmor {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfInput = '\x1A';

}  // namespace

LineFront LineSplitter::Peek(std::string_view& bytes) {
  if (bytes.empty()) return LineFront::kNeedBytes;
  if (line_feed_owed_) {
    line_feed_owed_ = false;
    if (bytes.front() == kLineFeed) bytes.remove_prefix(1);
    if (bytes.empty()) return LineFront::kNeedBytes;
  }
  return bytes.front() == kEndOfInput ? LineFront::kEnd : LineFront::kLine;
}

LineStep LineSplitter::Take(std::string_view& bytes, std::string& line) {
  while (!bytes.empty()) {
    const auto stop = std::find_if(bytes.begin(), bytes.end(), [](char byte) {
      return byte == kCarriageReturn || byte == '\0' || byte == kEndOfInput;
    });
    const auto run = static_cast<std::size_t>(stop - bytes.begin());
    if (line.size() + run > kMaxLineLength) return LineStep::kTooLong;
    line.append(bytes.data(), run);
    if (run > 0) after_line_feed_ = bytes[run - 1] == kLineFeed;
    bytes.remove_prefix(run);
    if (bytes.empty()) break;
    const char found = bytes.front();
    if (found == kEndOfInput) {
      after_line_feed_ = false;
      return LineStep::kComplete;
    }
    bytes.remove_prefix(1);
    if (found == '\0') continue;  // dropped as if it were not there
    if (!after_line_feed_) {
      line_feed_owed_ = true;
      return LineStep::kComplete;
    }
    // A CR right after a LF inside the line is text, not a line end.
    if (line.size() + 1 > kMaxLineLength) return LineStep::kTooLong;
    line += kCarriageReturn;
    after_line_feed_ = false;
  }
  return LineStep::kNeedBytes;
}

std::size_t TakeLinesInBuffer(const char* bytes, std::size_t& start, std::size_t end,
                              StopBlock block, std::span<std::string_view> lines) {
  std::size_t from = start;
  std::size_t base = from - from % kMarkBlock;
  if (base != block.base) {
    block.base = base;
    block.marks = StopMarks(bytes + base);
  }
  // The stops of the block at `base` that may end a line taken here: not
  // one on the last byte, whose LF may be still to come, nor those past the
  // end, left from an earlier read.
  const auto usable = [&](std::uint64_t marks) {
    if (base + kMarkBlock < end) return marks;
    return marks & ((std::uint64_t{1} << (end - 1 - base)) - 1);
  };
  // The stops of the block not used yet. A line end's LF is no stop, so
  // every one left lies at or after the start of the next line, and each
  // line takes one stop in a single pass over the bits.
  std::uint64_t left = usable(block.marks & (~std::uint64_t{0} << (from - base)));
  std::string_view* taken = lines.data();
  std::string_view* const last = taken + lines.size();
  while (taken != last) {
    if (left == 0) {
      // Past the next block a line may be too long: it is left to the
      // reader that copes with that, which also takes the lines that are not.
      if (base + kMarkBlock >= end || base + 2 * kMarkBlock - from > kMaxLineLength) break;
      base += kMarkBlock;
      block.base = base;
      block.marks = StopMarks(bytes + base);
      left = usable(block.marks);
      continue;
    }
    const std::size_t stop = base + static_cast<unsigned>(std::countr_zero(left));
    if (bytes[stop] != kCarriageReturn || (stop != from && bytes[stop - 1] == kLineFeed)) break;
    *taken++ = std::string_view(bytes + from, stop - from);
    from = stop + 1 + static_cast<std::size_t>(bytes[stop + 1] == kLineFeed);
    left &= left - 1;
  }
  start = from;
  return static_cast<std::size_t>(taken - lines.data());
}

std::optional<std::vector<std::string>> SplitLines(std::string_view bytes, std::size_t chunk) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  std::string_view waiting;
  const auto refill = [&] {
    if (bytes.empty()) return false;
    waiting = bytes.substr(0, chunk);
    bytes.remove_prefix(waiting.size());
    return true;
  };
  for (;;) {
    const LineFront front = splitter.Peek(waiting);
    if (front == LineFront::kEnd) break;
    if (front == LineFront::kNeedBytes) {
      if (!refill()) break;
      continue;
    }
    std::string& line = lines.emplace_back();
    for (;;) {
      const LineStep step = splitter.Take(waiting, line);
      if (step == LineStep::kTooLong) return std::nullopt;
      if (step == LineStep::kComplete) break;
      if (!refill()) {
        splitter.EndAtLastByte();
        break;
      }
    }
  }
  return lines;
}

SourceSite LongLineSite() {
  return SourceSite::current();
}

}  // namespace velmor
