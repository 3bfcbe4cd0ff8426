// The standard streams and the terminal through POSIX and termios, behind
// platform/os_terminal.h.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/os_files.h"
#include "platform/os_posix.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"

namespace velmor::os {

namespace {

bool IsTerminal(int descriptor) {
  return isatty(descriptor) == 1;
}

// Terminal state for the whole run. Saved once; restored by the guard's
// destructor at exit, by an atexit backstop and by the signal paths. Raw mode
// stays wanted until the program gives the terminal back for good, so that a
// resume after a stop takes it again.
struct termios saved_mode {};
struct termios raw_mode {};
volatile sig_atomic_t raw_mode_on = 0;
volatile sig_atomic_t raw_mode_wanted = 0;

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
    raw_mode = raw;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) {
      raw_mode_on = 1;
      raw_mode_wanted = 1;
    }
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

// The controlling terminal, for showing the session and drawing the line
// editor when standard output is redirected.
int screen_descriptor = -2;

int ScreenDescriptor() {
  if (screen_descriptor == -2) {
    screen_descriptor = IsTerminal(STDOUT_FILENO)
                            ? STDOUT_FILENO
                            : open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return screen_descriptor;
}

// Resizes and resumes are written to this pipe by their handlers ('w' and
// 'c'), so that a wait for a key wakes up to redraw.
int screen_change_pipe[2] = {-1, -1};
constexpr char kResizedByte = 'w';
constexpr char kResumedByte = 'c';

void NoteScreenChange(char change) {
  const int saved_errno = errno;
  (void)!write(screen_change_pipe[1], &change, 1);
  errno = saved_errno;
}

// The code ReadInputByte gives for the changes waiting in the pipe, which it
// empties; a resume needs more drawing than a resize, so it wins.
int TakeScreenChanges() {
  int code = 0;
  char changes[64];
  for (ssize_t got = 0; (got = read(screen_change_pipe[0], changes, sizeof changes)) > 0;) {
    for (ssize_t at = 0; at < got; ++at) {
      if (changes[at] == kResumedByte) code = kInputResumed;
      if (changes[at] == kResizedByte && code == 0) code = kInputResized;
    }
  }
  return code;
}

struct sigaction stop_action {};

// A stop (the suspend key, or SIGTSTP, SIGTTIN, SIGTTOU from outside) gives
// the terminal back, then stops by the default action; the handler is put
// back once the program runs again.
extern "C" void StopWithTerminalRestored(int signal_number) {
  const int saved_errno = errno;
  if (raw_mode_on != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raw_mode_on = 0;
  }
  (void)signal(signal_number, SIG_DFL);
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, signal_number);
  sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
  (void)raise(signal_number);
  sigaction(signal_number, &stop_action, nullptr);
  errno = saved_errno;
}

// A resume in the foreground takes raw mode again; in the background the
// terminal belongs to the shell until the next resume.
extern "C" void ResumeAfterStop(int /*signal_number*/) {
  const int saved_errno = errno;
  if (raw_mode_wanted != 0 && raw_mode_on == 0 && tcgetpgrp(STDIN_FILENO) == getpgrp() &&
      tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode) == 0) {
    raw_mode_on = 1;
  }
  errno = saved_errno;
  NoteScreenChange(kResumedByte);
}

extern "C" void NoteResize(int /*signal_number*/) {
  NoteScreenChange(kResizedByte);
}

// Terminals known to take ANSI cursor movement, by the start of their TERM name.
constexpr std::array<std::string_view, 24> kCursorTerminals = {
    "xterm", "screen", "tmux",   "rxvt",    "linux", "vt1",       "vt2",    "vt3",
    "vt4",   "vt5",    "ansi",   "konsole", "gnome", "alacritty", "kitty",  "foot",
    "st",    "putty",  "cygwin", "wezterm", "iterm", "eterm",     "mintty", "contour",
};

}  // namespace

namespace posix {

void RestoreTerminalFromSignal() {
  if (raw_mode_on != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

}  // namespace posix

bool StandardInputIsTerminal() {
  return IsTerminal(STDIN_FILENO);
}

std::string_view EndOfInputKeys() {
  return "Ctrl-D";
}

bool StandardOutputIsPipe() {
  struct stat info {};
  return fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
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
  // A terminal in raw mode does not return the carriage at a line feed.
  if (raw_mode_on == 0 || !IsTerminal(STDERR_FILENO)) {
    (void)posix::WriteDescriptor(STDERR_FILENO, bytes);
    return;
  }
  std::string shown;
  for (const char byte : bytes) {
    if (byte == '\n') shown += '\r';
    shown += byte;
  }
  (void)posix::WriteDescriptor(STDERR_FILENO, shown);
}

int ReadInputByte(int timeout_ms) {
  for (;;) {
    if (input.start < input.end) return static_cast<unsigned char>(input.bytes[input.start++]);
    if (input.exhausted) return kInputEnd;
    if (PendingSignal() != 0) return kInputSignal;
    // The signal pipe wakes the wait even when a signal lands just before it.
    const int wake = posix::SignalWakeDescriptor();
    std::array<struct pollfd, 3> waiting{
        {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}, {screen_change_pipe[0], POLLIN, 0}}};
    const int ready = poll(waiting.data(), waiting.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) {
      input.exhausted = true;
      return kInputEnd;
    }
    if (PendingSignal() != 0) return kInputSignal;
    if (ready <= 0) {
      if (ready == 0) return kInputTimeout;
      continue;
    }
    if (waiting[2].revents != 0) {
      if (const int change = TakeScreenChanges()) return change;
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

void ForgetScreenChanges() {
  if (screen_change_pipe[0] >= 0) (void)TakeScreenChanges();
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
  raw_mode_wanted = 0;
  if (raw_mode_on == 0) return;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
  raw_mode_on = 0;
}

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::optional<std::string> CharacterInLocale(std::string_view utf8_character) {
  // One converter for the run, from UTF-8 to the locale's character set.
  struct Converter {
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    Converter() {
      (void)std::setlocale(LC_CTYPE, "");
      handle = iconv_open(nl_langinfo(CODESET), "UTF-8");
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
      if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
    }
  };
  static const Converter converter;
  if (converter.handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(utf8_character);
  std::array<char, 16> out{};
  char* in_at = in.data();
  std::size_t in_left = in.size();
  char* out_at = out.data();
  std::size_t out_left = out.size();
  (void)iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter.handle, &in_at, &in_left, &out_at, &out_left) ==
          static_cast<std::size_t>(-1) ||
      in_left != 0) {
    return std::nullopt;
  }
  return std::string(out.data(), static_cast<std::size_t>(out_at - out.data()));
}

int CharacterColumns(std::string_view utf8_character) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  const std::size_t used =
      std::mbrtowc(&wide, utf8_character.data(), utf8_character.size(), &state);
  if (used == 0 || used > utf8_character.size()) return 1;
  const int columns = wcwidth(wide);
  return columns < 0 ? 1 : columns > 2 ? 2 : columns;
}

bool ScreenMovesCursor() {
  const std::optional<std::string> term = EnvironmentVariable("TERM");
  if (!term) return false;
  for (const std::string_view known : kCursorTerminals) {
    if (term->starts_with(known)) return true;
  }
  return false;
}

void InstallScreenSignalHandlers() {
  if (screen_change_pipe[0] < 0 && pipe2(screen_change_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    screen_change_pipe[0] = screen_change_pipe[1] = -1;
  }
  // SA_RESTART: a resize or a resume must not fail a write or an open; the
  // pipe wakes the waits that matter.
  stop_action.sa_handler = StopWithTerminalRestored;
  sigemptyset(&stop_action.sa_mask);
  for (const int blocked : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&stop_action.sa_mask, blocked);
  stop_action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaction(signal_number, &stop_action, nullptr);
  }
  struct sigaction resume {};
  resume.sa_handler = ResumeAfterStop;
  sigemptyset(&resume.sa_mask);
  resume.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &resume, nullptr);
  struct sigaction resize {};
  resize.sa_handler = NoteResize;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, nullptr);
}

void SuspendProgram() {
  (void)raise(SIGTSTP);
}

}  // namespace velmor::os
