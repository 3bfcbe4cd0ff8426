// A spare block of memory set aside before anything else allocates, so that
// running out of memory can always be thrown and reported.
#pragma once

namespace velmor {

/// Sets the spare block aside and installs the new handler that gives it
/// back: when memory runs out, the handler frees the block and throws
/// std::bad_alloc, which can then itself be made even where the C++ runtime
/// found no room for its own emergency store at start-up. Called first in
/// main; false when not even the block is there, and the program then
/// allocates nothing more.
bool SetSpareMemoryAside();

}  // namespace velmor
