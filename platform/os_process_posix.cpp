// The clock, random bytes, sleeping and signals through POSIX, behind
// platform/os_process.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/exit_status.h"
#include "platform/os_posix.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"

namespace velmor::os {

namespace {

// The terminating signal noted by its handler, and the pipe its handler
// writes a byte to so that a wait wakes: InstallSignalHandlers makes the pipe
// once; the signal stays noted until the process ends (an interrupt taken as
// the break key is forgotten).
struct SignalState {
  volatile sig_atomic_t pending = 0;
  int pipe[2] = {-1, -1};
};
SignalState signals;

// Only notes the signal and wakes any wait; the program acts on it at its
// next safe point.
extern "C" void NoteTerminatingSignal(int signal_number) {
  signals.pending = signal_number;
  const char wake = 1;
  const int saved_errno = errno;
  (void)!write(signals.pipe[1], &wake, 1);
  errno = saved_errno;
}

// The temporary file being written, for a crash to remove: its folder's
// descriptor (-1 for none) and its name there.
struct CrashCleanup {
  volatile sig_atomic_t folder = -1;
  char name[64] = {};
  dev_t device = 0;
  ino_t inode = 0;
};
CrashCleanup crash_cleanup;

extern "C" void RestoreOnCrash(int signal_number) {
  posix::RestoreTerminalFromSignal();
  // Only while the name still holds the file written: it may have been
  // moved, and another entry may hold the name by now.
  struct stat info {};
  if (crash_cleanup.folder >= 0 &&
      fstatat(crash_cleanup.folder, crash_cleanup.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == crash_cleanup.device && info.st_ino == crash_cleanup.inode) {
    (void)unlinkat(crash_cleanup.folder, crash_cleanup.name, 0);
  }
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
}

}  // namespace

namespace posix {

int SignalWakeDescriptor() {
  return signals.pipe[0];
}

void NoteTemporaryFile(int folder, std::string_view name, const FileIdentity& identity) {
  crash_cleanup.folder = -1;
  if (name.size() >= sizeof crash_cleanup.name) return;
  name.copy(crash_cleanup.name, name.size());
  crash_cleanup.name[name.size()] = '\0';
  crash_cleanup.device = static_cast<dev_t>(identity.device);
  crash_cleanup.inode = static_cast<ino_t>(identity.inode);
  crash_cleanup.folder = folder;
}

void ForgetTemporaryFile() {
  crash_cleanup.folder = -1;
}

}  // namespace posix

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string ManualOf(std::string_view program) {
  return "man " + std::string(program);
}

std::string_view OtherEndingStatuses() {
  return "128 plus the number of a signal that ends it";
}

std::string LineEndConversion(std::string_view file_word) {
  const std::string file(file_word);
  return "with unix2dos " + file + " (Debian package dos2unix) or sed -i 's/\\r*$/\\r/' " + file;
}

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* const value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::uint64_t ClockSeed() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

bool SecureRandomBytes(std::span<unsigned char> into) {
  while (!into.empty()) {
    const ssize_t count = getrandom(into.data(), into.size(), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    into = into.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

void SleepMilliseconds(int milliseconds) {
  struct timespec left {
    milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000
  };
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void InstallSignalHandlers() {
  if (signals.pipe[0] < 0 && pipe2(signals.pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signals.pipe[0] = signals.pipe[1] = -1;
  }
  // A closed pipe or a file size limit is a write failure to report, not an
  // ending that cuts the output anywhere.
  (void)signal(SIGPIPE, SIG_IGN);
  (void)signal(SIGXFSZ, SIG_IGN);
  struct sigaction note {};
  note.sa_handler = NoteTerminatingSignal;
  sigemptyset(&note.sa_mask);
  // Every catchable signal whose default action ends the process; one that
  // was ignored when the program started (nohup, a background job) stays so.
  // No SA_RESTART: a wait for a key must wake up to act on the signal.
  const auto note_unless_ignored = [&note](int signal_number) {
    struct sigaction before {};
    if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &note, nullptr);
  };
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL}) {
    note_unless_ignored(signal_number);
  }
#ifdef SIGPWR
  note_unless_ignored(SIGPWR);
#endif
#ifdef SIGSTKFLT
  note_unless_ignored(SIGSTKFLT);
#endif
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    note_unless_ignored(signal_number);
  }
  // The signals whose default action dumps core: the terminal comes back
  // and the temporary file goes, then the default action still runs.
  struct sigaction crash {};
  crash.sa_handler = RestoreOnCrash;
  sigemptyset(&crash.sa_mask);
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
    sigaction(signal_number, &crash, nullptr);
  }
}

int PendingSignal() {
  return signals.pending;
}

void ForgetInterrupt() {
  if (signals.pending != SIGINT) return;
  signals.pending = 0;
  // The wake byte goes too, so that no wait wakes for a signal now gone.
  char drained[64];
  while (read(signals.pipe[0], drained, sizeof drained) > 0) {
  }
}

void EndProcessBySignal(int signal_number) {
  RestoreTerminal();
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
  _exit(kExitSignalBase + signal_number);
}

}  // namespace velmor::os
