// The progress line of a round check: on standard error when it is a
// terminal, the sheet being read, how many of how many, and the bytes read,
// shown once the round has run for a second. Redirected output never gets it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

/// The progress of one round check; the line is erased when it ends.
class RoundProgress {
 public:
  /// Times a round of `sheets` sheets.
  explicit RoundProgress(std::size_t sheets);
  RoundProgress(const RoundProgress&) = delete;
  RoundProgress& operator=(const RoundProgress&) = delete;
  /// Erases the line, whichever way the round ends.
  ~RoundProgress();
  /// The sheet numbered `number` (from 1), in the file `name`, starts.
  void StartSheet(std::size_t number, std::string_view name);
  /// Counts `bytes` more as read and redraws the line every quarter second
  /// at most; with `may_draw` false it only counts.
  void Note(std::size_t bytes, bool may_draw);
  /// Erases the line, if it is shown, before other text reaches the terminal.
  void Erase();
  /// Whether the line is shown now.
  bool Shown() const { return shown_length_ > 0; }

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();

  bool enabled_ = false;
  std::size_t sheets_ = 0;
  std::size_t number_ = 0;
  std::string name_;
  std::uint64_t bytes_ = 0;
  Clock::time_point next_draw_;
  std::size_t shown_length_ = 0;
};

/// The progress line's text: "sheet 3 of 30: round7/juve.enc, 1.2 MB read",
/// the name cut from the left to fit in `width` columns.
std::string RoundProgressText(std::size_t number, std::size_t sheets, std::string_view name,
                              std::uint64_t bytes, int width);

}  // namespace velmor
