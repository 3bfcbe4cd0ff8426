#include "velmor_decode/round_progress.h"

#include <algorithm>

#include "base/utf8.h"
#include "platform/os_terminal.h"
#include "text/screen_text.h"
#include "text/text_io.h"

namespace velmor {

namespace {

// As velmor's job does: nothing for a round done within a second, then a
// refresh four times a second.
constexpr auto kFirstDraw = std::chrono::seconds(1);
constexpr auto kRefresh = std::chrono::milliseconds(250);

// How many columns `text` takes, one for each character.
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (const char byte : text) {
    if (!IsUtf8Continuation(static_cast<unsigned char>(byte))) ++columns;
  }
  return columns;
}

}  // namespace

std::string RoundProgressText(std::size_t number, std::size_t sheets, std::string_view name,
                              std::uint64_t bytes, int width) {
  const std::string head =
      "sheet " + std::to_string(number) + " of " + std::to_string(sheets) + ": ";
  const std::string tail = ", " + AmountText(static_cast<double>(bytes)) + " read";
  const std::size_t room = static_cast<std::size_t>(std::max(width, 0));
  const std::size_t fixed = head.size() + tail.size();
  std::string_view shown = name;
  if (fixed + Columns(shown) > room) {
    // The end of a name tells the sheets of one folder apart.
    const std::size_t keep = room > fixed + 3 ? room - fixed - 3 : 0;
    while (Columns(shown) > keep) {
      shown.remove_prefix(1);
      while (!shown.empty() && IsUtf8Continuation(static_cast<unsigned char>(shown.front()))) {
        shown.remove_prefix(1);
      }
    }
    return head + "..." + std::string(shown) + tail;
  }
  return head + std::string(shown) + tail;
}

RoundProgress::RoundProgress(std::size_t sheets)
    : enabled_(os::StandardErrorIsTerminal()),
      sheets_(sheets),
      next_draw_(Clock::now() + kFirstDraw) {}

RoundProgress::~RoundProgress() {
  Erase();
}

void RoundProgress::StartSheet(std::size_t number, std::string_view name) {
  number_ = number;
  name_ = ScreenSafeText(name, os::LocaleIsUtf8());
}

void RoundProgress::Note(std::size_t bytes, bool may_draw) {
  bytes_ += bytes;
  if (!enabled_ || !may_draw) return;
  const Clock::time_point now = Clock::now();
  if (now < next_draw_) return;
  next_draw_ = now + kRefresh;
  Draw();
}

void RoundProgress::Draw() {
  const std::string text =
      RoundProgressText(number_, sheets_, name_, bytes_, os::ScreenColumns() - 1);
  std::string line = "\r" + text;
  // A shorter line blanks what the longer one before it left.
  const std::size_t columns = Columns(text);
  if (shown_length_ > columns) line.append(shown_length_ - columns, ' ');
  os::WriteStandardError(line);
  shown_length_ = std::max<std::size_t>(columns, 1);
}

void RoundProgress::Erase() {
  if (shown_length_ == 0) return;
  // Built in one string of its own size: gcc 12 at -O3 warns falsely of
  // overlap for a literal added to a temporary string.
  std::string blank(shown_length_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  os::WriteStandardError(blank);
  shown_length_ = 0;
}

}  // namespace velmor
