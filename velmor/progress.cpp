#include "velmor/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/os_terminal.h"
#include "text/console.h"
#include "velmor/input_source.h"

namespace velmor {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietTime = std::chrono::seconds(1);
constexpr auto kRefreshTime = std::chrono::milliseconds(250);

// The progress line's state: StartProgress resets it as each job starts
// reading, and NoteProgress moves it on.
struct ProgressState {
  Clock::time_point start;
  Clock::time_point next_refresh;
  std::optional<std::uint64_t> total;
  std::uint64_t done = 0;
  bool shown = false;    // a terminal shows the session
  bool watched = false;  // it is shown, or the keys come from a terminal
};
ProgressState progress;

std::string Amount(double bytes) {
  char text[32];
  if (bytes >= 1e9) {
    (void)std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  } else if (bytes >= 1e6) {
    (void)std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  } else if (bytes >= 1e3) {
    (void)std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  } else {
    (void)std::snprintf(text, sizeof text, "%.0f B", bytes);
  }
  return text;
}

// Draws the line for the figures at `now`, one column short of the window
// as it is now, so that the line never wraps.
void Draw(Clock::time_point now) {
  const double seconds = std::chrono::duration<double>(now - progress.start).count();
  ShowStatusLine(ProgressText(progress.done, progress.total, seconds, os::ScreenColumns() - 1));
}

}  // namespace

void StartProgress(std::optional<std::uint64_t> total_bytes) {
  progress = ProgressState{};
  progress.start = Clock::now();
  progress.next_refresh = progress.start + kQuietTime;
  progress.total = total_bytes;
  progress.shown = ConsoleIsShown();
  // A pipe's reader (tee) shows what came before the job well ahead of the
  // first progress line, which is drawn on the terminal itself.
  if (progress.shown && ConsoleIsPiped()) FlushConsole();
  progress.watched = progress.shown || InputIsTerminal();
}

void NoteProgress(std::size_t bytes) {
  progress.done += bytes;
  if (!progress.watched) return;
  const Clock::time_point now = Clock::now();
  if (now < progress.next_refresh) return;
  progress.next_refresh = now + kRefreshTime;
  // A job the shell keeps in the background draws nothing.
  if (!os::ScreenIsOurs() || !progress.shown) return;
  Draw(now);
}

void RedrawProgress() {
  if (!progress.shown || !StatusLineShown() || !os::ScreenIsOurs()) return;
  Draw(Clock::now());
}

std::string ProgressText(std::uint64_t done, std::optional<std::uint64_t> total_bytes,
                         double seconds, int width) {
  const std::string rate = Amount(seconds > 0 ? static_cast<double>(done) / seconds : 0.0) + "/s";
  std::string text = Amount(static_cast<double>(done));
  if (!total_bytes || *total_bytes == 0) {
    text += " read, " + rate;
  } else {
    const std::uint64_t total = std::max(*total_bytes, done);
    text += " of " + Amount(static_cast<double>(total)) + " ";
    const int bar = std::clamp(width - static_cast<int>(text.size() + rate.size()) - 3, 0, 30);
    const int filled = static_cast<int>(static_cast<double>(bar) * static_cast<double>(done) /
                                        static_cast<double>(total));
    text += '[' + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(bar - filled), '.') + "] " + rate;
  }
  if (width > 0 && text.size() > static_cast<std::size_t>(width)) {
    text.resize(static_cast<std::size_t>(width));
  }
  return text;
}

}  // namespace velmor
