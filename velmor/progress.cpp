#include "velmor/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/os_terminal.h"
#include "text/console.h"
#include "text/text_io.h"
#include "velmor/input_source.h"

namespace velmor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRefreshTime = std::chrono::milliseconds(250);
// A window narrower than this gets the short form, with no bar.
constexpr int kNarrowColumns = 40;

// The progress line's state: StartProgress resets it as each job starts
// reading, and NoteProgress moves it on.
struct ProgressState {
  Clock::time_point start;
  Clock::time_point next_refresh;
  std::optional<std::uint64_t> total;
  std::uint64_t done = 0;
  double stopped_before = 0;  // seconds stopped before the job began
  bool waiting = false;       // the input has given nothing for a while
  bool shown = false;         // a terminal shows the session
  bool watched = false;       // it is shown, or the keys come from a terminal
};
ProgressState progress;

// Draws the line for the figures at `now`, one column short of the window
// as it is now, so that the line never wraps; the seconds count only the
// time the program ran, not the time it was stopped.
void Draw(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - progress.start).count() -
                         (os::SecondsStopped() - progress.stopped_before);
  ShowStatusLine(ProgressText(progress.done, progress.total, seconds, os::ScreenColumns() - 1,
                              progress.waiting));
}

std::string Percent(std::uint64_t done, std::uint64_t total) {
  char text[8];
  (void)std::snprintf(
      text, sizeof text, "%3d%%",
      static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total)));
  return text;
}

// The full form of the line, with the bar, for `width` columns.
std::string WideProgressText(std::uint64_t done, std::optional<std::uint64_t> total_bytes,
                             double seconds, int width, bool waiting) {
  const std::string rate =
      waiting ? std::string("waiting for input")
              : AmountText(seconds > 0 ? static_cast<double>(done) / seconds : 0.0) + "/s";
  std::string text = AmountText(static_cast<double>(done));
  if (!total_bytes || *total_bytes == 0) {
    text += " read, " + rate;
  } else {
    const std::uint64_t total = std::max(*total_bytes, done);
    text += " of " + AmountText(static_cast<double>(total)) + " ";
    const int bar = std::clamp(width - static_cast<int>(text.size() + rate.size()) - 3, 0, 30);
    const int filled = static_cast<int>(static_cast<double>(bar) * static_cast<double>(done) /
                                        static_cast<double>(total));
    text += '[' + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(bar - filled), '.') + "] " + rate;
  }
  return text;
}

}  // namespace

void StartProgress(std::optional<std::uint64_t> total_bytes) {
  progress = ProgressState{};
  progress.start = Clock::now();
  progress.next_refresh = progress.start + kQuietTime;
  progress.total = total_bytes;
  progress.stopped_before = os::SecondsStopped();
  progress.shown = ConsoleIsShown();
  // A pipe's reader (tee) shows what came before the job well ahead of the
  // first progress line, which is drawn on the terminal itself.
  if (progress.shown && ConsoleIsPiped()) FlushConsole();
  progress.watched = progress.shown || InputIsTerminal();
}

void NoteProgress(std::size_t bytes) {
  progress.done += bytes;
  progress.waiting = false;
  if (!progress.watched) return;
  const Clock::time_point now = Clock::now();
  if (now < progress.next_refresh) return;
  progress.next_refresh = now + kRefreshTime;
  // A job the shell keeps in the background draws nothing.
  if (!os::ScreenIsOurs() || !progress.shown) return;
  Draw(now);
}

void RedrawProgress(bool input_quiet) {
  // A silent input brings the line up even before any data came.
  if (input_quiet) progress.waiting = true;
  if (!progress.shown || !(StatusLineShown() || progress.waiting) || !os::ScreenIsOurs()) return;
  Draw(Clock::now());
}

std::string ProgressText(std::uint64_t done, std::optional<std::uint64_t> total_bytes,
                         double seconds, int width, bool waiting) {
  const bool sized = total_bytes && *total_bytes > 0;
  std::string text;
  if (width < kNarrowColumns - 1) {
    // The percentage and the size read, which fit where a bar and a rate do not.
    if (sized) text = Percent(done, std::max(*total_bytes, done)) + ", ";
    text += AmountText(static_cast<double>(done)) + " read";
    if (waiting) text += ", waiting";
  } else {
    text = WideProgressText(done, total_bytes, seconds, width, waiting);
  }
  if (width > 0 && text.size() > static_cast<std::size_t>(width)) {
    text.resize(static_cast<std::size_t>(width));
  }
  return text;
}

}  // namespace velmor
