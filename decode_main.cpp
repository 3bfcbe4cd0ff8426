// velmor-decode: reads sheets encoded by velmor back into text.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_status.h"
#include "base/spare_memory.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "velmor_decode/decode_tool.h"

namespace {

// Written as one fixed text, since nothing more can be allocated.
int ReportNoMemory() {
  velmor::os::WriteStandardError("velmor-decode: Out of memory\n");
  return velmor::kDecodeFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // First, before anything allocates: with no memory at all, the report is
  // all the program can do.
  if (!velmor::SetSpareMemoryAside()) return ReportNoMemory();
  try {
    const std::vector<std::string> words = velmor::os::ProgramArguments(argc, argv);
    const std::vector<std::string_view> arguments(words.begin(), words.end());
    return velmor::RunDecodeTool(arguments);
  } catch (const std::bad_alloc&) {
    // Only before the run had its own reserve, which catches the rest.
    return ReportNoMemory();
  }
}
