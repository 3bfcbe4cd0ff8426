// velmor: checks football team sheets and writes them out encoded.
#include <string>
#include <vector>

#include "platform/os_process.h"
#include "velmor/job_loop.h"

int main(int argc, char** argv) {
  // The command tail is what follows the program's name, as one text.
  const std::vector<std::string> words = velmor::os::ProgramArguments(argc, argv);
  std::string tail;
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (index > 0) tail += ' ';
    tail += words[index];
  }
  return velmor::RunProgram(tail);
}
