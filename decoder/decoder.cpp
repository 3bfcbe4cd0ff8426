/*
 * Rebuilds source lines from four-digit groups that may arrive in chunks cut at any point.
 * FeedLines collects digits and passes each full group to TakeGroup, which either adds one
 * character to the pending line or hands that line to the sink. Partial groups, the pending line
 * and the position all live in members, so chunks must be fed in order and Finish called after the
 * last. The first fault is kept, and later calls return false without reading on.
 */
#include "decoder/decoder.h"

#include <cstdio>

#include "encoder/encoder.h"
#include "text/format.h"
#include "text/line_splitter.h"

namespace velmor {

namespace {

// A space falls outside the quoted range, so it shows as "byte 0x20", while 'A' shows as itself.
std::string Describe(unsigned char byte) {
  char text[16];
  if (byte >= 0x21 && byte < 0x7F) {
    (void)std::snprintf(text, sizeof text, "'%c'", byte);
  } else {
    (void)std::snprintf(text, sizeof text, "byte 0x%02X", byte);
  }
  return text;
}

}  // namespace

bool Decoder::Fail(std::uint64_t line, std::uint64_t column, const std::string& what) {
  fault_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
  return false;
}

bool Decoder::TakeGroup(const LineSink& take_line) {
  if (digits_ == kEndOfLineGroup) {
    // The sink runs before the clearing, because LineTables() must still match the line it
    // receives.
    take_line(text_);
    text_.clear();
    line_tables_.clear();
    text_pending_ = false;
  } else {
    const int group = std::stoi(digits_);
    const auto byte = DecodeGroup(group, tables_);
    if (!byte) {
      return Fail(group_line_, group_column_,
                  "group " + digits_ + " names no table 1 to 5 and position 1 to 256");
    }
    if (!text_pending_) {
      text_line_ = group_line_;
      text_column_ = group_column_;
    }
    // No valid file holds a longer line; an endless one must not eat memory.
    if (text_.size() == kMaxLineLength) {
      return Fail(group_line_, group_column_,
                  "a source line longer than " + std::to_string(kMaxLineLength) + " characters");
    }
    text_ += static_cast<char>(*byte);
    line_tables_ += static_cast<char>(group / 1000 - 1);
    text_pending_ = true;
    // Group 2003 gives table index 1 and position index 2, so with 256 positions a table it counts
    // in slot 258.
    ++groups_[static_cast<std::size_t>(group / 1000 - 1) * kCodeTableSize +
              static_cast<std::size_t>(group % 1000 - 1)];
  }
  digits_.clear();
  return true;
}

bool Decoder::Feed(std::string_view chunk, std::string& out) {
  return FeedLines(chunk, [&out](std::string_view line) {
    out += line;
    out += "\r\n";
  });
}

bool Decoder::FeedLines(std::string_view chunk, const LineSink& take_line) {
  if (!fault_.empty()) return false;
  for (const char raw : chunk) {
    const auto byte = static_cast<unsigned char>(raw);
    // The flag outlives the chunk, so a CR LF split between two chunks still counts as one line
    // break.
    const bool line_feed_of_crlf = byte == '\n' && after_carriage_return_;
    after_carriage_return_ = byte == '\r';
    if (byte == '\r' || byte == '\n') {
      if (!line_feed_of_crlf) {
        ++line_;
        column_ = 1;
      }
      continue;
    }
    if (byte < '0' || byte > '9') {
      return Fail(line_, column_, Describe(byte) + " is not a digit or a line break");
    }
    // A group may straddle a line break, so faults point to its first digit.
    if (digits_.empty()) {
      group_line_ = line_;
      group_column_ = column_;
    }
    digits_ += static_cast<char>(byte);
    ++column_;
    if (digits_.size() == kGroupWidth && !TakeGroup(take_line)) return false;
  }
  return true;
}

bool Decoder::Finish() {
  if (!fault_.empty()) return false;
  // An empty text passes both checks.
  if (!digits_.empty()) return Fail(group_line_, group_column_, "the text ends inside a group");
  if (text_pending_) {
    return Fail(text_line_, text_column_,
                "encoded text after the last " + std::string(kEndOfLineGroup) + " ends no line");
  }
  return true;
}

}  // namespace velmor
