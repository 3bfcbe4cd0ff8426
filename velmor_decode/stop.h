// How velmor-decode stops before its work is done: a value thrown from where
// the reason is found and caught once, at the program's top.
#pragma once

#include <string>
#include <string_view>

#include "base/exit_status.h"

namespace velmor {

/// Why velmor-decode stops: a failure to report on standard error, or a
/// terminating signal that ends the program by that signal.
struct DecodeStop {
  /// What the message names ("" for nothing): a file, a stream or a word.
  std::string subject;
  /// The message itself.
  std::string message;
  /// The exit status after the message.
  int status = kDecodeFailure;
  /// The signal that stopped the program, or 0.
  int signal_number = 0;
};

/// Stops velmor-decode with "velmor-decode: SUBJECT: MESSAGE" and `status`.
[[noreturn]] void StopWith(std::string_view subject, std::string_view message,
                           int status = kDecodeFailure);
/// Stops velmor-decode for the terminating signal that has arrived.
[[noreturn]] void StopForSignal();
/// Stops velmor-decode if a terminating signal has arrived; called at safe points.
void StopIfSignalled();

}  // namespace velmor
