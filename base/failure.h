// The failures that end Velmor, by kind; their words are in text/messages.h.
#pragma once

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

}  // namespace velmor
