// The line splitter on arbitrary bytes: lines within the limit, no CR left in
// a line except after a LF, no NUL or Ctrl-Z, and the same lines however the
// bytes are cut into buffers.
#include <cstdlib>
#include <string>

#include "text/line_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto lines = velmor::SplitLines(bytes);
  const std::size_t chunk = size == 0 ? 1 : data[0] % 7 + 1;
  if (velmor::SplitLines(bytes, chunk) != lines) std::abort();
  if (!lines) return 0;
  std::size_t total = 0;
  for (const std::string& line : *lines) {
    if (line.size() > velmor::kMaxLineLength) std::abort();
    if (line.find('\0') != std::string::npos || line.find('\x1a') != std::string::npos)
      std::abort();
    for (std::size_t at = line.find('\r'); at != std::string::npos; at = line.find('\r', at + 1)) {
      if (at == 0 || line[at - 1] != '\n') std::abort();
    }
    total += line.size() + 1;
    if (total > size + 1) std::abort();
  }
  return 0;
}
