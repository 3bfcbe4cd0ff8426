/*
 * Routes fatal failures through a hook that throws, and rewrites one scratch file per process for
 * each input.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>
#include <cstdio>
#include <fstream>

#include "shell/fatal.h"

namespace velmor::fuzz {

namespace {

[[noreturn]] void Throw(Failure failure) {
  throw Fatal{failure};
}

}  // namespace

void ObserveFatalFailures() {
  SetFatalHook(Throw);
}

const std::string& ScratchFileWith(const std::uint8_t* data, std::size_t size) {
  // Named once, with the process number, so that fuzzers running side by side keep separate files.
  static const std::string name = "/tmp/velmor-fuzz-" + std::to_string(getpid());
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return name;
}

}  // namespace velmor::fuzz
