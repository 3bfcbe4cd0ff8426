// The line reader on arbitrary file contents: lines within the limit, no CR
// left in a line except after a LF, or the one fatal failure for a long line.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "shell/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmor::fuzz::ObserveFatalFailures();
  const std::string& name = velmor::fuzz::ScratchFileWith(data, size);
  if (velmor::OpenInput(name, velmor::kInputChannel)) std::abort();
  std::string line;
  std::size_t total = 0;
  try {
    while (!velmor::AtEnd(velmor::kInputChannel)) {
      velmor::ReadLine(velmor::kInputChannel, line);
      if (line.size() > velmor::kMaxLineLength) std::abort();
      if (line.find('\0') != std::string::npos || line.find('\x1a') != std::string::npos)
        std::abort();
      for (std::size_t at = line.find('\r'); at != std::string::npos;
           at = line.find('\r', at + 1)) {
        if (at == 0 || line[at - 1] != '\n') std::abort();
      }
      total += line.size() + 1;
      if (total > size + 1) std::abort();
    }
  } catch (const velmor::fuzz::Fatal& fatal) {
    if (fatal.failure != velmor::Failure::kIllegalFunctionCall) std::abort();
  }
  velmor::CloseAllChannels();
  return 0;
}
