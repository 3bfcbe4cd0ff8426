// velmor-decode: reads sheets encoded by velmor back into text.
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_process.h"
#include "velmor_decode/decode_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words = velmor::os::ProgramArguments(argc, argv);
  const std::vector<std::string_view> arguments(words.begin(), words.end());
  return velmor::RunDecodeTool(arguments);
}
