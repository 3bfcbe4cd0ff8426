// The decoder on arbitrary bytes, fed in two chunks: it reads or names a
// fault, and what it reads decodes the same whatever the chunks.
#include <cstdlib>
#include <string>

#include "decoder/decoder.h"
#include "encoder/code_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velmor::CodeTables tables = velmor::BuiltInTables();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velmor::Decoder whole(tables);
  std::string at_once;
  const bool whole_fine = whole.Feed(text, at_once) && whole.Finish();
  velmor::Decoder split(tables);
  std::string in_parts;
  const std::size_t half = size / 2;
  const bool split_fine = split.Feed(text.substr(0, half), in_parts) &&
                          split.Feed(text.substr(half), in_parts) && split.Finish();
  if (whole_fine != split_fine || at_once != in_parts || whole.Fault() != split.Fault())
    std::abort();
  if (!whole_fine && whole.Fault().empty()) std::abort();
  return 0;
}
