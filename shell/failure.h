// The failures that end Velmor, and the message each one prints.
#pragma once

#include <string_view>

namespace velmor {

/// Every failure the fatal report can name, in the order of its message table.
enum class Failure {
  kIllegalFunctionCall,
  kOverflow,
  kOutOfMemory,
  kTypeMismatch,
  kOutOfStringSpace,
  kBadFileNameOrNumber,
  kFileNotFound,
  kFileAlreadyOpen,
  kDeviceIoError,
  kDiskFull,
  kInputPastEndOfFile,
  kBadFileName,
  kTooManyFiles,
  kDeviceUnavailable,
  kPermissionDenied,
  kDiskNotReady,
  kDiskMediaError,
  kPathFileAccessError,
  kPathNotFound,
  kDeviceFault,
  kOutOfStackSpace,
  kUnprintable,
};

/// The text the fatal report prints for a failure.
std::string_view MessageOf(Failure failure);

}  // namespace velmor
