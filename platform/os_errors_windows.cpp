// The one place the Win32 API's error codes become Velmor's messages,
// behind platform/os_files.h.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <array>

#include "platform/os_files.h"

namespace velmor::os {

namespace {

// The one table from the system's error codes to Velmor's messages.
struct ErrorMapping {
  // Win32 error codes are unsigned 32-bit values, hence the cast in the lookup.
  DWORD error_code;
  Failure failure;
};
// Several codes may share one message, but no code appears twice, so the order of the rows doesn't
// affect the result. The array takes its length from the rows, which is why each one spells out
// its type: a new row needs no count changed.
constexpr std::array kErrorMap = {
    ErrorMapping{ERROR_FILE_NOT_FOUND, Failure::kFileNotFound},
    ErrorMapping{ERROR_PATH_NOT_FOUND, Failure::kPathNotFound},
    ErrorMapping{ERROR_INVALID_DRIVE, Failure::kPathNotFound},
    ErrorMapping{ERROR_DIRECTORY, Failure::kPathNotFound},
    ErrorMapping{ERROR_BAD_NETPATH, Failure::kPathNotFound},
    ErrorMapping{ERROR_ACCESS_DENIED, Failure::kPermissionDenied},
    ErrorMapping{ERROR_WRITE_PROTECT, Failure::kPermissionDenied},
    ErrorMapping{ERROR_SHARING_VIOLATION, Failure::kPathFileAccessError},
    ErrorMapping{ERROR_LOCK_VIOLATION, Failure::kPathFileAccessError},
    ErrorMapping{ERROR_FILE_EXISTS, Failure::kPathFileAccessError},
    ErrorMapping{ERROR_ALREADY_EXISTS, Failure::kPathFileAccessError},
    ErrorMapping{ERROR_DISK_FULL, Failure::kDiskFull},
    ErrorMapping{ERROR_HANDLE_DISK_FULL, Failure::kDiskFull},
    ErrorMapping{ERROR_FILE_TOO_LARGE, Failure::kDiskFull},
    ErrorMapping{ERROR_READ_FAULT, Failure::kDeviceIoError},
    ErrorMapping{ERROR_WRITE_FAULT, Failure::kDeviceIoError},
    ErrorMapping{ERROR_IO_DEVICE, Failure::kDeviceIoError},
    ErrorMapping{ERROR_CRC, Failure::kDiskMediaError},
    ErrorMapping{ERROR_SECTOR_NOT_FOUND, Failure::kDiskMediaError},
    ErrorMapping{ERROR_NOT_READY, Failure::kDiskNotReady},
    ErrorMapping{ERROR_TOO_MANY_OPEN_FILES, Failure::kTooManyFiles},
    ErrorMapping{ERROR_INVALID_NAME, Failure::kBadFileName},
    ErrorMapping{ERROR_BAD_PATHNAME, Failure::kBadFileName},
    ErrorMapping{ERROR_FILENAME_EXCED_RANGE, Failure::kBadFileName},
    ErrorMapping{ERROR_DEV_NOT_EXIST, Failure::kDeviceUnavailable},
    ErrorMapping{ERROR_BAD_UNIT, Failure::kDeviceUnavailable},
    ErrorMapping{ERROR_NOT_ENOUGH_MEMORY, Failure::kOutOfMemory},
    ErrorMapping{ERROR_OUTOFMEMORY, Failure::kOutOfMemory},
    ErrorMapping{ERROR_GEN_FAILURE, Failure::kDeviceFault},
    ErrorMapping{ERROR_BROKEN_PIPE, Failure::kDeviceFault},
    ErrorMapping{ERROR_NO_DATA, Failure::kDeviceFault},
    ErrorMapping{ERROR_PIPE_NOT_CONNECTED, Failure::kDeviceFault},
};

}  // namespace

// Searches the table from the top and takes the first match. The caller passes the code in, so it
// has to be fetched before another system call can replace it.
Failure FailureOfSystemError(int error_number) {
  for (const auto& mapping : kErrorMap) {
    // A negative number turns into a very large unsigned one here and matches no row.
    if (mapping.error_code == static_cast<DWORD>(error_number)) return mapping.failure;
  }
  // Reached by any code without a row, zero for success among them, so a call makes sense only
  // after something has failed. A code that needs its own message gets a row above.
  return Failure::kUnprintable;
}

}  // namespace velmor::os
