#include "text/line_splitter.h"

#include <algorithm>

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

}  // namespace velmor
