// What the fuzz targets share: fatal failures observed instead of ending the
// process, and a sheet put where the line reader can open it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/failure.h"

namespace velmor::fuzz {

/// Thrown in place of ending the process on a fatal failure.
struct Fatal {
  Failure failure;
};

/// Makes every fatal failure throw Fatal from now on.
void ObserveFatalFailures();
/// Writes the fuzz input to a scratch file and gives its name.
const std::string& ScratchFileWith(const std::uint8_t* data, std::size_t size);

}  // namespace velmor::fuzz
