// Reading, writing and closing open files through POSIX, behind
// platform/os_files.h: reads that a signal, a resume or a silent input cut
// short, and writes that give up for a signal rather than wait.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/os_files.h"
#include "platform/os_posix.h"
#include "platform/os_process.h"

namespace velmor::os {

namespace {

// A FileHandle holds a POSIX descriptor, which always fits an int.
int Raw(std::intptr_t descriptor) {
  return static_cast<int>(descriptor);
}

}  // namespace

ReadResult ReadSome(const FileHandle& file, std::span<char> into) {
  for (;;) {
    const ssize_t count = read(Raw(file.Descriptor()), into.data(), into.size());
    if (count >= 0) return {static_cast<std::size_t>(count), std::nullopt};
    if (errno != EINTR) return {0, FailureOfSystemError(errno)};
    // A slow input (a pipe, a FIFO) must not keep a terminating signal waiting.
    if (PendingSignal() != 0) return {0, std::nullopt, true};
  }
}

ReadResult ReadSomeAnsweringScreen(const FileHandle& file, std::span<char> into, int quiet_ms) {
  const int changes = posix::ScreenChangeDescriptor();
  struct pollfd waits[2] = {{Raw(file.Descriptor()), POLLIN, 0}, {changes, POLLIN, 0}};
  // A regular file is ready at once; a pipe, a FIFO or a terminal may wait
  // until the user has brought the program back, or stay silent.
  while (changes >= 0 || quiet_ms >= 0) {
    const int ready = poll(waits, 2, quiet_ms);
    if (ready < 0 && errno == EINTR) {
      if (PendingSignal() != 0) return {0, std::nullopt, true};
      continue;
    }
    if (ready == 0) return {0, std::nullopt, false, false, true};
    // The read itself tells the input's state.
    if (ready < 0 || waits[0].revents != 0) break;
    if (waits[1].revents != 0) {
      (void)posix::TakeResize();
      return {0, std::nullopt, false, true};
    }
  }
  return ReadSome(file, into);
}

std::optional<Failure> WriteAll(const FileHandle& file, std::string_view bytes,
                                std::size_t* went_out) {
  if (const auto error_number = posix::WriteDescriptor(Raw(file.Descriptor()), bytes, went_out)) {
    return posix::WriteFailureOf(*error_number);
  }
  return std::nullopt;
}

std::optional<Failure> Close(FileHandle& file) {
  const std::intptr_t descriptor = file.Release();
  if (descriptor < 0) return std::nullopt;
  if (close(Raw(descriptor)) != 0 && errno != EINTR) return posix::WriteFailureOf(errno);
  return std::nullopt;
}

}  // namespace velmor::os
