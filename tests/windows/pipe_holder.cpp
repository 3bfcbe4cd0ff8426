// A named pipe that takes every client and never reads, so that a writer
// finds it full: pipe_holder NAME SECONDS listens on NAME for SECONDS.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string name = argv[1];
  // Every open of the name (a look at it, then the open itself) takes an
  // instance, so several listen at once; none is ever read or closed.
  constexpr int kInstances = 16;
  constexpr DWORD kBuffer = 4096;
  static OVERLAPPED listening[kInstances]{};
  for (int instance = 0; instance < kInstances; ++instance) {
    const HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                         kBuffer, kBuffer, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    listening[instance].hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    (void)ConnectNamedPipe(pipe, &listening[instance]);
  }
  Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) * 1000);
  return 0;
}
