// The standard streams and the terminal through POSIX and termios, behind
// shell/os_terminal.h.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "shell/os_files.h"
#include "shell/os_posix.h"
#include "shell/os_process.h"
#include "shell/os_terminal.h"

namespace velmor::os {

namespace {

bool IsTerminal(int descriptor) {
  return isatty(descriptor) == 1;
}

// Terminal state for the whole run. Saved once; restored by the guard's
// destructor at exit, by an atexit backstop and by the signal paths.
struct termios saved_mode {};
volatile sig_atomic_t raw_mode_on = 0;

// Owns raw mode: the constructor saves and sets it, the destructor restores.
class RawModeGuard {
 public:
  RawModeGuard() {
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    struct termios raw = saved_mode;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) raw_mode_on = 1;
  }
  RawModeGuard(const RawModeGuard&) = delete;
  RawModeGuard& operator=(const RawModeGuard&) = delete;
  ~RawModeGuard() { RestoreTerminal(); }
};

// Standard input, read through one buffer so a key poll and a line read see
// the same stream.
struct InputBuffer {
  std::array<char, 4096> bytes{};
  std::size_t start = 0;
  std::size_t end = 0;
  bool exhausted = false;
};
InputBuffer input;

// The controlling terminal, for drawing the line editor when standard output
// is redirected.
int screen_descriptor = -2;

int ScreenDescriptor() {
  if (screen_descriptor == -2) {
    screen_descriptor = IsTerminal(STDOUT_FILENO)
                            ? STDOUT_FILENO
                            : open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return screen_descriptor;
}

}  // namespace

namespace posix {

void RestoreTerminalFromSignal() {
  if (raw_mode_on != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

}  // namespace posix

bool StandardInputIsTerminal() {
  return IsTerminal(STDIN_FILENO);
}

bool StandardOutputIsTerminal() {
  return IsTerminal(STDOUT_FILENO);
}

int ScreenColumns() {
  struct winsize size {};
  const int descriptor = ScreenDescriptor();
  if (descriptor >= 0 && ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

std::optional<Failure> WriteStandardOutput(std::string_view bytes) {
  const auto error_number = posix::WriteDescriptor(STDOUT_FILENO, bytes);
  if (!error_number) return std::nullopt;
  return posix::WriteFailureOf(*error_number);
}

void WriteScreen(std::string_view bytes) {
  const int descriptor = ScreenDescriptor();
  if (descriptor >= 0) (void)posix::WriteDescriptor(descriptor, bytes);
}

void WriteStandardError(std::string_view bytes) {
  (void)posix::WriteDescriptor(STDERR_FILENO, bytes);
}

int ReadInputByte(int timeout_ms) {
  for (;;) {
    if (input.start < input.end) return static_cast<unsigned char>(input.bytes[input.start++]);
    if (input.exhausted) return kInputEnd;
    if (PendingSignal() != 0) return kInputSignal;
    // The signal pipe wakes the wait even when a signal lands just before it.
    const int wake = posix::SignalWakeDescriptor();
    std::array<struct pollfd, 2> waiting{{{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}}};
    const nfds_t count = wake >= 0 ? 2 : 1;
    const int ready = poll(waiting.data(), count, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      input.exhausted = true;
      return kInputEnd;
    }
    if (PendingSignal() != 0) return kInputSignal;
    if (ready <= 0) {
      if (ready == 0) return kInputTimeout;
      continue;
    }
    if (waiting[0].revents == 0) continue;
    const ssize_t got = read(STDIN_FILENO, input.bytes.data(), input.bytes.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A hang-up or a read error ends the input like the end of a file.
      input.exhausted = true;
      return kInputEnd;
    }
    input.start = 0;
    input.end = static_cast<std::size_t>(got);
  }
}

void DiscardTypedInput() {
  input.start = input.end = 0;
  if (IsTerminal(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

void EnterRawMode() {
  static bool entered = false;
  if (entered || !IsTerminal(STDIN_FILENO)) return;
  entered = true;
  static const RawModeGuard guard;
  (void)std::atexit(RestoreTerminal);
}

void RestoreTerminal() {
  if (raw_mode_on == 0) return;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
  raw_mode_on = 0;
}

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace velmor::os
