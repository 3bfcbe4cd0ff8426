// The standard streams and the terminal through POSIX and termios, behind
// platform/os_terminal.h.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <poll.h>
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

// Standard input, read through one buffer so a key poll and a line read see
// the same stream.
struct InputBuffer {
  std::array<char, 4096> bytes{};
  std::size_t start = 0;
  std::size_t end = 0;
  bool exhausted = false;
};

// The terminal layer's state: standard input's buffer, filled by reads and
// emptied as bytes are taken, and the screen's descriptor, looked for at its
// first use; neither is reset.
struct TerminalState {
  InputBuffer input;
  // The controlling terminal, for showing the session and drawing the line
  // editor when standard output is redirected; -2 until looked for.
  int screen_descriptor = -2;
};
TerminalState terminal;

// Terminals known to take ANSI cursor movement, by the start of their TERM name.
constexpr std::array<std::string_view, 24> kCursorTerminals = {
    "xterm", "screen", "tmux",   "rxvt",    "linux", "vt1",       "vt2",    "vt3",
    "vt4",   "vt5",    "ansi",   "konsole", "gnome", "alacritty", "kitty",  "foot",
    "st",    "putty",  "cygwin", "wezterm", "iterm", "eterm",     "mintty", "contour",
};

}  // namespace

int posix::ScreenDescriptor() {
  if (terminal.screen_descriptor == -2) {
    terminal.screen_descriptor = IsTerminal(STDOUT_FILENO)
                                     ? STDOUT_FILENO
                                     : open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return terminal.screen_descriptor;
}

bool StandardInputIsTerminal() {
  return IsTerminal(STDIN_FILENO);
}

bool BreakKeyWithoutTerminalInput() {
  // Ctrl-C at a terminal is SIGINT to the whole foreground job: with the
  // answers from a file it ends the program as it ends every other one.
  return false;
}

bool ConsoleWindowIsOwn() {
  // A terminal outlives the programs run in it.
  return false;
}

bool InputEndsWithCtrlZ() {
  return false;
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

bool StandardErrorIsTerminal() {
  return IsTerminal(STDERR_FILENO);
}

int ScreenColumns() {
  struct winsize size {};
  const int descriptor = posix::ScreenDescriptor();
  if (descriptor >= 0 && ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

std::optional<Failure> WriteStandardOutput(std::string_view bytes) {
  if (IsTerminal(STDOUT_FILENO)) posix::AwaitForeground();
  const auto error_number = posix::WriteDescriptor(STDOUT_FILENO, bytes);
  if (!error_number) return std::nullopt;
  return posix::WriteFailureOf(*error_number);
}

void WriteScreen(std::string_view bytes) {
  const int descriptor = posix::ScreenDescriptor();
  if (descriptor < 0) return;
  posix::AwaitForeground();
  (void)posix::WriteDescriptor(descriptor, bytes);
}

void WriteStandardError(std::string_view bytes) {
  if (IsTerminal(STDERR_FILENO)) posix::AwaitForeground();
  // A terminal in raw mode does not return the carriage at a line feed.
  if (!posix::RawModeIsOn() || !IsTerminal(STDERR_FILENO)) {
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

InputByte ReadInputByte(int timeout_ms) {
  for (;;) {
    // After a continue nothing is read or drawn until the program is in the
    // foreground again; then the caller draws the screen afresh.
    posix::ContinueState continued = posix::AnswerContinue();
    // Keys are read in the foreground alone: in the background the program
    // stops until it is brought forward.
    if (continued == posix::ContinueState::kInBackground) {
      posix::AwaitForeground(true);
      continued = posix::AnswerContinue();
    }
    if (continued == posix::ContinueState::kAnswered) return {InputEvent::kResumed};
    const bool background = continued == posix::ContinueState::kInBackground;
    if (!background && terminal.input.start < terminal.input.end) {
      return {InputEvent::kKey,
              static_cast<unsigned char>(terminal.input.bytes[terminal.input.start++])};
    }
    if (terminal.input.exhausted) return {InputEvent::kEnded};
    if (PendingSignal() != 0) return {InputEvent::kSignalled};
    // The signal pipe wakes the wait even when a signal lands just before it.
    const int wake = posix::SignalWakeDescriptor();
    std::array<struct pollfd, 3> waiting{{{background ? -1 : STDIN_FILENO, POLLIN, 0},
                                          {wake, POLLIN, 0},
                                          {posix::ScreenChangeDescriptor(), POLLIN, 0}}};
    // In the background the foreground is looked at again now and then, for
    // a terminal handed over without a continue.
    const int ready = poll(waiting.data(), waiting.size(), background ? 100 : timeout_ms);
    if (ready < 0 && errno != EINTR) {
      terminal.input.exhausted = true;
      return {InputEvent::kEnded};
    }
    if (PendingSignal() != 0) return {InputEvent::kSignalled};
    if (background) {
      if (ready > 0 && waiting[2].revents != 0) (void)posix::TakeResize();
      continue;
    }
    if (ready <= 0) {
      if (ready == 0) return {InputEvent::kTimedOut};
      continue;
    }
    if (waiting[2].revents != 0 && posix::TakeResize()) return {InputEvent::kResized};
    if (waiting[0].revents == 0) continue;
    const ssize_t got =
        read(STDIN_FILENO, terminal.input.bytes.data(), terminal.input.bytes.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A hang-up or a read error ends the input like the end of a file.
      terminal.input.exhausted = true;
      return {InputEvent::kEnded};
    }
    terminal.input.start = 0;
    terminal.input.end = static_cast<std::size_t>(got);
  }
}

void ForgetScreenChanges() {
  if (posix::ScreenChangeDescriptor() >= 0) (void)posix::TakeResize();
  (void)posix::AnswerContinue();
}

void DiscardTypedInput() {
  terminal.input.start = terminal.input.end = 0;
  if (IsTerminal(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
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

}  // namespace velmor::os
