// velmor-decode: reads encoded sheets back and makes table files.
#pragma once

#include <span>
#include <string_view>

namespace velmor {

/// Runs velmor-decode with its command-line arguments; gives the exit status.
int RunDecodeTool(std::span<const std::string_view> arguments);

}  // namespace velmor
