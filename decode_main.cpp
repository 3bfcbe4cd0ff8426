// velmor-decode: reads sheets encoded by velmor back into text.
#include <string_view>
#include <vector>

#include "encoder/decode_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return velmor::RunDecodeTool(arguments);
}
