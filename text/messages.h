// The words of each failure, as the fatal report and every message print them.
#pragma once

#include <string_view>

#include "base/failure.h"

namespace velmor {

/// The text the fatal report prints for a failure.
std::string_view MessageOf(Failure failure);

}  // namespace velmor
