// velmor: checks football team sheets and writes them out encoded.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_status.h"
#include "base/spare_memory.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "text/messages.h"
#include "text/refusal.h"
#include "velmor/job_loop.h"

namespace {

// The fatal report for memory that ran out before the run could be set up,
// written in fixed pieces, since nothing more can be allocated; the location
// fits in the string's own buffer.
int ReportNoMemory() {
  const std::string location = velmor::CodeLocation(velmor::SourceSite::current());
  for (const std::string_view part :
       {std::string_view("\r\n"), velmor::MessageOf(velmor::Failure::kOutOfMemory),
        velmor::kFatalReportMiddle, std::string_view(location), std::string_view("\r\n")}) {
    (void)velmor::os::WriteStandardOutput(part);
  }
  velmor::os::WriteStandardError("velmor: out of memory\n");
  return velmor::kExitFatal;
}

}  // namespace

int main(int argc, char** argv) {
  // First, before anything allocates: with no memory at all, the report is
  // all the program can do.
  if (!velmor::SetSpareMemoryAside()) return ReportNoMemory();
  try {
    // The command tail is what follows the program's name, as one text.
    const std::vector<std::string> words = velmor::os::ProgramArguments(argc, argv);
    std::string tail;
    for (std::size_t index = 0; index < words.size(); ++index) {
      if (index > 0) tail += ' ';
      tail += words[index];
    }
    return velmor::RunProgram(tail);
  } catch (const std::bad_alloc&) {
    // Only before the run had its own reserve, which catches the rest.
    return ReportNoMemory();
  }
}
