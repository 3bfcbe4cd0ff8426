#include "base/spare_memory.h"

#include <cstdlib>
#include <new>

namespace velmor {

namespace {

// Enough for the exception and what its handler takes before the program's
// own reserve is given back.
constexpr std::size_t kSpareBytes = std::size_t{32} * 1024;

void* spare = nullptr;

// Throws rather than have the allocation tried again: the freed block is for
// the exception, not for the request that failed.
void GiveSpareBack() {
  std::free(spare);
  spare = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool SetSpareMemoryAside() {
  spare = std::malloc(kSpareBytes);
  if (spare == nullptr) return false;
  std::set_new_handler(GiveSpareBack);
  return true;
}

}  // namespace velmor
