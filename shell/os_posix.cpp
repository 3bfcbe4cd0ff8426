// POSIX and termios behind the interface of shell/os.h.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "shell/os.h"

namespace velmor::os {

namespace {

// The one table from the system's error numbers to Velmor's messages.
struct ErrorMapping {
  int error_number;
  Failure failure;
};
constexpr std::array kErrorMap = {
    ErrorMapping{ENOENT, Failure::kFileNotFound},
    ErrorMapping{ENOTDIR, Failure::kPathNotFound},
    ErrorMapping{ELOOP, Failure::kPathNotFound},
    ErrorMapping{EACCES, Failure::kPermissionDenied},
    ErrorMapping{EPERM, Failure::kPermissionDenied},
    ErrorMapping{EROFS, Failure::kPermissionDenied},
    ErrorMapping{EISDIR, Failure::kPathFileAccessError},
    ErrorMapping{ETXTBSY, Failure::kPathFileAccessError},
    ErrorMapping{EBUSY, Failure::kPathFileAccessError},
    ErrorMapping{EEXIST, Failure::kPathFileAccessError},
    ErrorMapping{ENOSPC, Failure::kDiskFull},
    ErrorMapping{EDQUOT, Failure::kDiskFull},
    ErrorMapping{EFBIG, Failure::kDiskFull},
    ErrorMapping{EIO, Failure::kDeviceIoError},
    ErrorMapping{EMFILE, Failure::kTooManyFiles},
    ErrorMapping{ENFILE, Failure::kTooManyFiles},
    ErrorMapping{ENAMETOOLONG, Failure::kBadFileName},
    ErrorMapping{ENXIO, Failure::kDeviceUnavailable},
    ErrorMapping{ENODEV, Failure::kDeviceUnavailable},
    ErrorMapping{ENOMEM, Failure::kOutOfMemory},
    ErrorMapping{EPIPE, Failure::kDeviceFault},
};

// The first matching row wins; a number without a row, such as EINVAL, becomes kUnprintable.
Failure FailureOf(int error_number) {
  for (const auto& mapping : kErrorMap) {
    if (mapping.error_number == error_number) return mapping.failure;
  }
  return Failure::kUnprintable;
}

// A missing file and a missing folder both come back as ENOENT; the folder
// decides which message the user sees.
Failure MissingFileFailure(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return Failure::kFileNotFound;
  struct stat info {};
  const std::string parent = path.substr(0, slash);
  // For "docs/a.txt" this looks at "docs": if that is absent or not a directory the user hears
  // about the path, otherwise about the file.
  if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Failure::kPathNotFound;
  return Failure::kFileNotFound;
}

OpenResult OpenWith(const std::string& path, int flags, unsigned mode) {
  const int descriptor = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  if (descriptor < 0) {
    // Saved before any other call, such as the stat in MissingFileFailure, can change errno.
    const int error_number = errno;
    return {FileHandle{},
            error_number == ENOENT ? MissingFileFailure(path) : FailureOf(error_number)};
  }
  return {FileHandle{descriptor}, std::nullopt};
}

bool IsTerminal(int descriptor) {
  return isatty(descriptor) == 1;
}

// Terminal state for the whole run. Saved once; restored by the guard's
// destructor at exit, by an atexit backstop and by the signal paths.
struct termios saved_mode {};
// Set only once raw mode has really been entered, so no restore applies saved_mode before it is
// filled. The crash handler reads it, hence the volatile sig_atomic_t.
volatile sig_atomic_t raw_mode_on = 0;

// Owns raw mode: the constructor saves and sets it, the destructor restores.
class RawModeGuard {
 public:
  RawModeGuard() {
    // If the current mode cannot be read there is nothing to return to, so the terminal is left as
    // it is and the flag stays 0.
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    struct termios raw = saved_mode;
    // With ICRNL off, Enter arrives as byte 13 instead of 10; with IXON off, Ctrl+S and Ctrl+Q
    // arrive as ordinary bytes.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    // Without OPOST a line feed no longer brings a carriage return with it, so text written in raw
    // mode must send both.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag |= CS8;
    // Keys come unechoed and one by one rather than by line, and with ISIG off Ctrl+C is byte 3,
    // not a signal.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    // A read waits for at least one byte and has no timer of its own; the timeouts of
    // ReadInputByte come from poll.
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
  // Unread bytes lie in [start, end); equal values mean the buffer is empty.
  std::size_t start = 0;
  std::size_t end = 0;
  // Once set it is not cleared, so every later request that finds the buffer empty reports the end
  // of input.
  bool exhausted = false;
};
InputBuffer input;

// The controlling terminal, for drawing the line editor when standard output
// is redirected.
int screen_descriptor = -2;

int ScreenDescriptor() {
  // -2 means not yet looked up, while -1 records a failed open, so /dev/tty is tried only once.
  // The descriptor is then kept for the rest of the run.
  if (screen_descriptor == -2) {
    screen_descriptor = IsTerminal(STDOUT_FILENO)
                            ? STDOUT_FILENO
                            : open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return screen_descriptor;
}

void WriteDescriptor(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // Output here is best effort: on an error or a write without progress the rest is dropped
    // silently.
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

volatile sig_atomic_t pending_signal = 0;
int signal_pipe[2] = {-1, -1};
void (*terminate_action)() = nullptr;

extern "C" void NoteTerminatingSignal(int signal_number) {
  // Only the latest signal is kept; ActOnPendingSignal picks it up outside the handler, where
  // ordinary code may run.
  pending_signal = signal_number;
  const char wake = 1;
  // The handler can interrupt code that has yet to look at errno, so the write must leave no trace
  // in it. The pipe is non-blocking, so a full one cannot hang the handler.
  const int saved_errno = errno;
  (void)!write(signal_pipe[1], &wake, 1);
  errno = saved_errno;
}

extern "C" void RestoreOnCrash(int signal_number) {
  // TCSANOW changes the mode without waiting for output to drain. The signal is then reset to its
  // default and raised again; being blocked while its handler runs, it ends the process when the
  // handler returns, with the crash's own status.
  if (raw_mode_on != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // The old descriptor must go before the new one is stored, or it would leak; the test above
    // keeps a self-move from closing the file it holds.
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = other.Release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (descriptor_ >= 0) close(descriptor_);
}

int FileHandle::Release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

OpenResult OpenForReading(const std::string& path) {
  OpenResult result = OpenWith(path, O_RDONLY, 0);
  if (!result.file.IsOpen()) return result;
  struct stat info {};
  // Opening a directory read-only succeeds, so it is refused here. The descriptor closes when the
  // local result is destroyed.
  if (fstat(result.file.Descriptor(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return {FileHandle{}, Failure::kPathFileAccessError};
  }
  return result;
}

OpenResult OpenForWriting(const std::string& path) {
  // O_TRUNC is absent on purpose of the contract: the old content stays until TruncateIfRegular is
  // called.
  return OpenWith(path, O_WRONLY | O_CREAT, 0666);
}

OpenResult CreateNewFile(const std::string& path, unsigned mode) {
  return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

OpenResult CreateTemporaryBeside(const std::string& near_path, std::string& name) {
  const auto slash = near_path.rfind('/');
  // The temporary shares the folder of `near_path`, and so normally its file system; a bare name
  // leaves the pattern relative to the current directory.
  std::string pattern = slash == std::string::npos ? std::string{} : near_path.substr(0, slash + 1);
  pattern += ".velmor-XXXXXX";
  const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor < 0) return {FileHandle{}, FailureOf(errno)};
  name = pattern;
  return {FileHandle{descriptor}, std::nullopt};
}

void ApplyDefaultPermissions(const FileHandle& file) {
  const mode_t mask = umask(0);
  // Puts back the mask that the line above had to replace in order to read it. With 027 the file
  // gets 0640.
  umask(mask);
  (void)fchmod(file.Descriptor(), 0666 & ~mask);
}

FileHandle DuplicateStandardStream(int stream) {
  return FileHandle{fcntl(stream == 0 ? STDIN_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)};
}

std::optional<Failure> TruncateIfRegular(const FileHandle& file) {
  struct stat info {};
  if (fstat(file.Descriptor(), &info) != 0) return FailureOf(errno);
  // The type comes from the open descriptor, not the name, so it describes the very file that is
  // truncated.
  if (S_ISREG(info.st_mode) && ftruncate(file.Descriptor(), 0) != 0) return FailureOf(errno);
  return std::nullopt;
}

std::optional<FileIdentity> IdentityOf(const FileHandle& file) {
  struct stat info {};
  if (fstat(file.Descriptor(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

ReadResult ReadSome(const FileHandle& file, std::span<char> into) {
  for (;;) {
    const ssize_t count = read(file.Descriptor(), into.data(), into.size());
    // A count of 0 means the end of the file, but an empty `into` gives 0 as well.
    if (count >= 0) return {static_cast<std::size_t>(count), std::nullopt};
    if (errno != EINTR) return {0, FailureOf(errno)};
    // A slow input (a pipe, a FIFO) must not keep a terminating signal waiting.
    ActOnPendingSignal();
  }
}

std::optional<Failure> WriteAll(const FileHandle& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(file.Descriptor(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const Failure failure = FailureOf(errno);
      // Whatever the device says, a write that cannot be completed reads to
      // the user as a full disk unless it is a plain I/O error.
      return failure == Failure::kDeviceIoError ? failure : Failure::kDiskFull;
    }
    // No progress on a non-empty write is treated as a full disk, which also keeps the loop from
    // spinning.
    if (written == 0) return Failure::kDiskFull;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::optional<Failure> Close(FileHandle& file) {
  // Emptying the handle first makes a repeated Close harmless and leaves the destructor nothing to
  // close.
  const int descriptor = file.Release();
  if (descriptor < 0) return std::nullopt;
  if (close(descriptor) != 0 && errno != EINTR) {
    const Failure failure = FailureOf(errno);
    return failure == Failure::kDeviceIoError ? failure : Failure::kDiskFull;
  }
  return std::nullopt;
}

bool StandardInputIsTerminal() {
  return IsTerminal(STDIN_FILENO);
}

bool StandardOutputIsTerminal() {
  return IsTerminal(STDOUT_FILENO);
}

int ScreenColumns() {
  struct winsize size {};
  const int descriptor = ScreenDescriptor();
  // Some terminals report a width of 0 when they do not know it; that, a failed query and a
  // missing terminal all fall back to 80.
  if (descriptor >= 0 && ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

std::optional<Failure> WriteStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // Unlike WriteAll this keeps the table's message, so a reader that closed its pipe (EPIPE)
    // gives kDeviceFault, not kDiskFull.
    if (written < 0) return FailureOf(errno);
    if (written == 0) return Failure::kDeviceFault;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

void WriteScreen(std::string_view bytes) {
  const int descriptor = ScreenDescriptor();
  if (descriptor >= 0) WriteDescriptor(descriptor, bytes);
}

void WriteStandardError(std::string_view bytes) {
  WriteDescriptor(STDERR_FILENO, bytes);
}

int ReadInputByte(int timeout_ms) {
  for (;;) {
    // Buffered bytes are served before a signal or the end of input is looked at. The cast keeps
    // bytes above 127 positive: 0xE9 returns 233, not -23, and cannot be mistaken for a negative
    // code.
    if (input.start < input.end) return static_cast<unsigned char>(input.bytes[input.start++]);
    if (input.exhausted) return kInputEnd;
    // The signal pipe wakes the wait even when a signal lands just before it.
    std::array<struct pollfd, 2> waiting{{{STDIN_FILENO, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}}};
    // Without a signal pipe only standard input is watched.
    const nfds_t count = signal_pipe[0] >= 0 ? 2 : 1;
    const int ready = poll(waiting.data(), count, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      input.exhausted = true;
      return kInputEnd;
    }
    // Does not return if a signal is pending, so it stands before the read, which could otherwise
    // wait. An interrupted poll passes here too and then starts again with the full timeout.
    ActOnPendingSignal();
    if (ready <= 0) {
      if (ready == 0) return kInputTimeout;
      continue;
    }
    // Only the signal pipe woke the wait, so reading standard input now could block. A hang-up
    // does set revents and goes on to the read.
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
  // Both places must be emptied: bytes already in the buffer and those still queued in the
  // terminal. Input from a pipe loses only the buffered part.
  input.start = input.end = 0;
  if (IsTerminal(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

void EnterRawMode() {
  static bool entered = false;
  if (entered || !IsTerminal(STDIN_FILENO)) return;
  // Set before the attempt, so a failed switch to raw mode is not tried again.
  entered = true;
  static const RawModeGuard guard;
  (void)std::atexit(RestoreTerminal);
}

void RestoreTerminal() {
  if (raw_mode_on == 0) return;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_mode);
  // Cleared after the restore, so a crash in between still restores the mode. The guard's
  // destructor and the atexit call both come here, and whichever is second finds 0 and does
  // nothing.
  raw_mode_on = 0;
}

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  // Reports on the locale in force, so setlocale has to come first. Only LC_CTYPE is set, which
  // leaves number formatting alone.
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::uint64_t ClockSeed() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // Nanoseconds since the epoch: 2 s and 5 ns give 2,000,000,005.
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

bool SecureRandomBytes(std::span<unsigned char> into) {
  while (!into.empty()) {
    const ssize_t count = getrandom(into.data(), into.size(), 0);
    if (count < 0 && errno == EINTR) continue;
    // On failure the front of the caller's buffer may already be filled, so its content is usable
    // only when the result is true.
    if (count <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

void SleepMilliseconds(int milliseconds) {
  struct timespec left {
    // 1500 ms becomes 1 s and 500,000,000 ns; nanosleep rejects a nanosecond part of a full second
    // or more.
    milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000
  };
  // An interrupted sleep stores the remaining time in `left`, so the loop waits only for the rest.
  // A terminating signal is merely noted meanwhile.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void InstallSignalHandlers(void (*on_terminate)()) {
  // Stored before the handlers are installed, so a noted signal finds its action in place.
  terminate_action = on_terminate;
  // The pipe is created once, however often this is called. If that fails, both ends stay -1 and
  // signals still work through pending_signal.
  if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signal_pipe[0] = signal_pipe[1] = -1;
  }
  struct sigaction note {};
  note.sa_handler = NoteTerminatingSignal;
  sigemptyset(&note.sa_mask);
  // No SA_RESTART: a wait for a key must wake up to act on the signal.
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT})
    sigaction(signal_number, &note, nullptr);
  // Raw mode is entered only on a terminal, so without one a crash has no mode to restore.
  if (!IsTerminal(STDIN_FILENO)) return;
  struct sigaction crash {};
  crash.sa_handler = RestoreOnCrash;
  sigemptyset(&crash.sa_mask);
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    sigaction(signal_number, &crash, nullptr);
  }
}

void ActOnPendingSignal() {
  const int signal_number = pending_signal;
  if (signal_number == 0) return;
  // Runs first, in ordinary context and with the terminal still in its current mode. Raising the
  // signal afterwards with its default action lets the parent see the true cause of death.
  if (terminate_action != nullptr) terminate_action();
  RestoreTerminal();
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
  // Reached only if the raised signal did not end the process, for instance because it is blocked.
  // SIGTERM is 15, so the status is 143, as shells report it.
  _exit(128 + signal_number);
}

void ExitProcess(int status) {
  // Unlike _exit, this runs static destructors and atexit functions, which is how the terminal
  // gets its saved mode back.
  std::exit(status);
}

}  // namespace velmor::os
