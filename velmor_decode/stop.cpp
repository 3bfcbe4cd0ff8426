/*
 * Turns each reason for an early end into a thrown DecodeStop, so that objects on the way up are
 * destroyed first.
 */
#include "velmor_decode/stop.h"

#include "platform/os_process.h"

namespace velmor {

void StopWith(std::string_view subject, std::string_view message, int status) {
  throw DecodeStop{std::string(subject), std::string(message), status, 0};
}

void StopForSignal() {
  throw DecodeStop{{}, {}, kDecodeFailure, os::PendingSignal()};
}

void StopIfSignalled() {
  if (os::PendingSignal() != 0) StopForSignal();
}

}  // namespace velmor
