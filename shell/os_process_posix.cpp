// The clock, random bytes, sleeping and signals through POSIX, behind
// shell/os_process.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "shell/os_posix.h"
#include "shell/os_process.h"
#include "shell/os_terminal.h"

namespace velmor::os {

namespace {

volatile sig_atomic_t pending_signal = 0;
int signal_pipe[2] = {-1, -1};

// Only notes the signal and wakes any wait; the program acts on it at its
// next safe point.
extern "C" void NoteTerminatingSignal(int signal_number) {
  pending_signal = signal_number;
  const char wake = 1;
  const int saved_errno = errno;
  (void)!write(signal_pipe[1], &wake, 1);
  errno = saved_errno;
}

extern "C" void RestoreOnCrash(int signal_number) {
  posix::RestoreTerminalFromSignal();
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
}

}  // namespace

namespace posix {

int SignalWakeDescriptor() {
  return signal_pipe[0];
}

}  // namespace posix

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
  if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signal_pipe[0] = signal_pipe[1] = -1;
  }
  struct sigaction note {};
  note.sa_handler = NoteTerminatingSignal;
  sigemptyset(&note.sa_mask);
  // No SA_RESTART: a wait for a key must wake up to act on the signal.
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signal_number, &note, nullptr);
  }
  if (!StandardInputIsTerminal()) return;
  struct sigaction crash {};
  crash.sa_handler = RestoreOnCrash;
  sigemptyset(&crash.sa_mask);
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    sigaction(signal_number, &crash, nullptr);
  }
}

int PendingSignal() {
  return pending_signal;
}

void EndProcessBySignal(int signal_number) {
  RestoreTerminal();
  (void)signal(signal_number, SIG_DFL);
  (void)raise(signal_number);
  _exit(128 + signal_number);
}

}  // namespace velmor::os
