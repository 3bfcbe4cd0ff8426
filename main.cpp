// velmor: checks football team sheets and writes them out encoded.
#include <string>

#include "shell/job_loop.h"

int main(int argc, char** argv) {
  // The command tail is what follows the program's name, as one text.
  std::string tail;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) tail += ' ';
    tail += argv[index];
  }
  return velmor::RunProgram(tail);
}
