// The terminal's modes and job control through termios and signals, behind
// platform/os_terminal.h: raw mode, the keys that signal while a job runs,
// stops and continues, and the foreground the program may draw in.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/os_posix.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"

namespace velmor::os {

namespace {

// Which settings the program wants on the terminal while it runs in the
// foreground: none (the user's own), every key raw, raw with Ctrl-C, Ctrl-Z
// and Ctrl-\ as signals, for a job, or raw with Ctrl-Z and Ctrl-\ alone as
// signals, for the pause before the program ends.
enum Mode : int { kModeNone = 0, kModeKeys = 1, kModeJob = 2, kModePause = 3 };

// Terminal modes for the whole run. The user's settings are saved once and
// come back at every way out; a stop gives them back too, and every
// continue takes the wanted mode again once the program is in the
// foreground, whatever the shell did to the terminal meanwhile.
struct TerminalModes {
  struct termios saved {};
  struct termios keys {};
  struct termios job {};
  struct termios pause {};
  volatile sig_atomic_t wanted = kModeNone;
  volatile sig_atomic_t set = kModeNone;  // what the program last put on the terminal
  // A continue the program has not answered yet by drawing again.
  volatile sig_atomic_t continued = 0;
  bool job_control = false;
};
TerminalModes modes;

// What the screen's signal handlers share with the program, both set by
// InstallScreenSignalHandlers once and never reset: the pipe that resizes
// and resumes are written to, so that a wait for a key wakes up to redraw,
// the stop handler's action, which it puts back after each stop, and the
// timer that looks at the foreground while a continue waits for it.
struct ScreenSignals {
  int change_pipe[2] = {-1, -1};
  struct sigaction stop_action {};
  timer_t watch{};
  bool watch_made = false;
};
ScreenSignals screen_signals;

// What a stop leaves on the screen and what it costs: the erase of a status
// line shown, set by the main flow with the stops held, and the time spent
// stopped, which the stop handler adds to.
struct StopTrace {
  char erase[255] = {};
  volatile sig_atomic_t erase_length = 0;
  int screen = -1;
  std::atomic<std::int64_t> stopped_ns{0};
};
StopTrace stop_trace;

std::int64_t MonotonicNanoseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
constexpr char kResizedByte = 'w';
constexpr char kResumedByte = 'c';

void NoteScreenChange(char change) {
  const int saved_errno = errno;
  (void)!write(screen_signals.change_pipe[1], &change, 1);
  errno = saved_errno;
}

// Whether the program's process group owns the terminal; a terminal that is
// not the controlling one (after setsid) has no foreground to lose.
bool InForeground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group < 0 || group == getpgrp();
}

// Puts the wanted mode on the terminal when the program is in the
// foreground; safe inside a signal handler.
bool ApplyWantedMode() {
  if (modes.wanted == kModeNone || !InForeground()) return false;
  const struct termios& mode = modes.wanted == kModeJob     ? modes.job
                               : modes.wanted == kModePause ? modes.pause
                                                            : modes.keys;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return false;
  modes.set = modes.wanted;
  return true;
}

// Gives the user's settings back, in the foreground only: in the background
// the terminal's settings are the shell's. Safe inside a signal handler.
void GiveSettingsBack() {
  if (modes.set != kModeNone && InForeground()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &modes.saved);
  }
  modes.set = kModeNone;
}

// Keeps the stop and continue handlers out while the main flow looks at the
// foreground and changes the mode, so that the two cannot interleave.
class StopsHeld {
 public:
  StopsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int held : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&stops, held);
    sigprocmask(SIG_BLOCK, &stops, &before_);
  }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;
  ~StopsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_{};
};

// Owns raw mode: the constructor saves the settings and sets raw mode, the
// destructor gives the settings back.
class RawModeGuard {
 public:
  RawModeGuard() {
    if (tcgetattr(STDIN_FILENO, &modes.saved) != 0) return;
    struct termios raw = modes.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    modes.keys = raw;
    modes.job = raw;
    modes.job.c_lflag |= ISIG;
    modes.pause = modes.job;
    modes.pause.c_cc[VINTR] = _POSIX_VDISABLE;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) {
      modes.set = kModeKeys;
      modes.wanted = kModeKeys;
    }
  }
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;
  ~RawModeGuard() { RestoreTerminal(); }
};

// While a continue waits for the foreground, the foreground is looked at ten
// times a second: a shell's fg of a job it knows to run sends no continue,
// and the mode must come back even while the program waits on a read. Safe
// inside a signal handler.
void WatchForeground(bool on) {
  if (!screen_signals.watch_made) return;
  struct itimerspec every {};
  if (on) every.it_interval.tv_nsec = every.it_value.tv_nsec = 100'000'000;
  timer_settime(screen_signals.watch, 0, &every, nullptr);
}

extern "C" void LookAtForeground(int /*signal_number*/) {
  const int saved_errno = errno;
  if (modes.continued == 0 || modes.wanted == kModeNone) {
    WatchForeground(false);
  } else if (ApplyWantedMode()) {
    WatchForeground(false);
    // Wakes a wait for a key, which draws the screen again.
    NoteScreenChange(kResumedByte);
  }
  errno = saved_errno;
}

// A stop (the suspend key, or SIGTSTP, SIGTTIN, SIGTTOU) gives the terminal
// back, then stops by the default action; the handler is put back once the
// program runs again. A stop the system discards (an orphaned process group)
// leaves the program where it was, so its mode comes straight back.
extern "C" void StopWithTerminalRestored(int signal_number) {
  const int saved_errno = errno;
  // The shell's "Stopped" line then starts on a clean row.
  if (stop_trace.erase_length > 0 && stop_trace.screen >= 0 && InForeground()) {
    (void)!write(stop_trace.screen, stop_trace.erase,
                 static_cast<std::size_t>(stop_trace.erase_length));
  }
  GiveSettingsBack();
  const std::int64_t stopped_at = MonotonicNanoseconds();
  (void)signal(signal_number, SIG_DFL);
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, signal_number);
  sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
  (void)raise(signal_number);
  stop_trace.stopped_ns += MonotonicNanoseconds() - stopped_at;
  sigaction(signal_number, &screen_signals.stop_action, nullptr);
  (void)ApplyWantedMode();
  errno = saved_errno;
}

// A continue in the foreground takes the wanted mode again at once, even
// when the shell set its own after an earlier look; the main flow draws
// again only once the program is in the foreground.
extern "C" void ResumeAfterStop(int /*signal_number*/) {
  const int saved_errno = errno;
  modes.continued = 1;
  if (!ApplyWantedMode() && modes.wanted != kModeNone) WatchForeground(true);
  errno = saved_errno;
  NoteScreenChange(kResumedByte);
}

extern "C" void NoteResize(int /*signal_number*/) {
  NoteScreenChange(kResizedByte);
}

// Sets the mode the program wants, at once when it can.
void WantMode(int mode) {
  if (modes.wanted == kModeNone) return;
  const StopsHeld held;
  modes.wanted = mode;
  // In the background the mode waits for the program to be brought forward,
  // and so does what it draws next.
  if (!ApplyWantedMode() && !InForeground()) {
    modes.continued = 1;
    WatchForeground(true);
  }
}

}  // namespace

namespace posix {

void RestoreTerminalFromSignal() {
  GiveSettingsBack();
}

int ScreenChangeDescriptor() {
  return screen_signals.change_pipe[0];
}

bool TakeResize() {
  bool resized = false;
  char changes[64];
  for (ssize_t got = 0; (got = read(screen_signals.change_pipe[0], changes, sizeof changes)) > 0;) {
    for (ssize_t at = 0; at < got; ++at) resized = resized || changes[at] == kResizedByte;
  }
  return resized;
}

ContinueState AnswerContinue() {
  if (modes.continued == 0) return ContinueState::kNone;
  const StopsHeld held;
  if (!InForeground()) return ContinueState::kInBackground;
  (void)ApplyWantedMode();
  modes.continued = 0;
  return ContinueState::kAnswered;
}

void AwaitForeground(bool to_read) {
  if (!modes.job_control) return;
  while (!InForeground() && PendingSignal() == 0) {
    // A program that needs its terminal in the background stops as the
    // terminal stops one, so that the shell says so and fg brings it back.
    const std::int64_t stopped_before = stop_trace.stopped_ns.load();
    (void)raise(to_read ? SIGTTIN : SIGTTOU);
    // An orphaned process group's stop is discarded: the foreground is
    // looked at again after a while.
    if (stop_trace.stopped_ns.load() == stopped_before && !InForeground()) {
      (void)poll(nullptr, 0, 100);
    }
  }
}

bool RawModeIsOn() {
  return modes.set != kModeNone;
}

}  // namespace posix

void EnterRawMode() {
  static bool entered = false;
  if (entered || isatty(STDIN_FILENO) != 1) return;
  entered = true;
  static const RawModeGuard guard;
  (void)std::atexit(RestoreTerminal);
}

void RestoreTerminal() {
  const StopsHeld held;
  modes.wanted = kModeNone;
  if (modes.set == kModeNone) return;
  if (InForeground()) tcsetattr(STDIN_FILENO, TCSADRAIN, &modes.saved);
  modes.set = kModeNone;
}

void LetKeysSignal(bool on) {
  WantMode(on ? kModeJob : kModeKeys);
}

void LetStopKeysSignal() {
  WantMode(kModePause);
}

bool ScreenIsOurs() {
  if (!modes.job_control) return true;
  // A shell's fg of a job it knows to run sends no continue: the mode owed
  // since the last one is taken here.
  return posix::AnswerContinue() != posix::ContinueState::kInBackground && InForeground();
}

void InstallScreenSignalHandlers() {
  if (screen_signals.change_pipe[0] < 0 &&
      pipe2(screen_signals.change_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    screen_signals.change_pipe[0] = screen_signals.change_pipe[1] = -1;
  }
  modes.job_control = true;
  // SA_RESTART: a resize or a resume must not fail a write or an open; the
  // pipe wakes the waits that matter.
  screen_signals.stop_action.sa_handler = StopWithTerminalRestored;
  sigemptyset(&screen_signals.stop_action.sa_mask);
  for (const int blocked : {SIGTSTP, SIGTTIN, SIGTTOU})
    sigaddset(&screen_signals.stop_action.sa_mask, blocked);
  screen_signals.stop_action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaction(signal_number, &screen_signals.stop_action, nullptr);
  }
  struct sigaction resume {};
  resume.sa_handler = ResumeAfterStop;
  // No stop may land between the look at the foreground and the mode set.
  resume.sa_mask = screen_signals.stop_action.sa_mask;
  resume.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &resume, nullptr);
  struct sigaction look {};
  look.sa_handler = LookAtForeground;
  look.sa_mask = screen_signals.stop_action.sa_mask;
  look.sa_flags = SA_RESTART;
  struct sigevent timer_signal {};
  timer_signal.sigev_notify = SIGEV_SIGNAL;
  timer_signal.sigev_signo = SIGURG;
  if (!screen_signals.watch_made && sigaction(SIGURG, &look, nullptr) == 0 &&
      timer_create(CLOCK_MONOTONIC, &timer_signal, &screen_signals.watch) == 0) {
    screen_signals.watch_made = true;
  }
  struct sigaction resize {};
  resize.sa_handler = NoteResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, nullptr);
}

void EraseBeforeStop(std::string_view bytes) {
  const StopsHeld held;
  const std::size_t length = std::min(bytes.size(), sizeof stop_trace.erase);
  std::copy_n(bytes.data(), length, stop_trace.erase);
  stop_trace.erase_length = static_cast<sig_atomic_t>(length);
  if (length > 0) stop_trace.screen = posix::ScreenDescriptor();
}

double SecondsStopped() {
  return static_cast<double>(stop_trace.stopped_ns.load()) / 1e9;
}

void SuspendProgram() {
  (void)raise(SIGTSTP);
}

}  // namespace velmor::os
