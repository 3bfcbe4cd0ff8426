// What the POSIX implementations of the OS interfaces share among
// themselves; included by no file outside them.
#pragma once

#include <optional>
#include <string_view>

#include "shell/failure.h"

namespace velmor::os::posix {

/// Writes all of `bytes` to `descriptor`, retrying short and interrupted
/// writes; the error number when it cannot.
std::optional<int> WriteDescriptor(int descriptor, std::string_view bytes);
/// The message a failed write reports for `error_number` (0: nothing written).
Failure WriteFailureOf(int error_number);
/// The read end of the pipe that a signal handler writes a byte to, or -1.
int SignalWakeDescriptor();
/// Puts back the saved terminal settings; safe inside a signal handler.
void RestoreTerminalFromSignal();

}  // namespace velmor::os::posix
