// Files through POSIX, behind shell/os_files.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "shell/os_files.h"
#include "shell/os_posix.h"
#include "shell/os_process.h"

namespace velmor::os {

namespace {

// The one table from the system's error numbers to Velmor's messages.
struct ErrorMapping {
  int error_number;
  Failure failure;
};
// Several numbers share one message: EACCES, EPERM and EROFS all become kPermissionDenied. The
// array takes its size from the entries, so a new row needs no count to be changed.
constexpr std::array kErrorMap = {
    ErrorMapping{ENOENT, Failure::kFileNotFound},
    ErrorMapping{ENOTDIR, Failure::kPathNotFound},
    ErrorMapping{ELOOP, Failure::kPathNotFound},
    ErrorMapping{EACCES, Failure::kPermissionDenied},
    ErrorMapping{EPERM, Failure::kPermissionDenied},
    ErrorMapping{EROFS, Failure::kPermissionDenied},
    ErrorMapping{EISDIR, Failure::kPathFileAccessError},
    ErrorMapping{ETXTBSY, Failure::kPathFileAccessError},
    ErrorMapping{EBUSY, Failure::kPathFileAccessError},
    ErrorMapping{EEXIST, Failure::kPathFileAccessError},
    ErrorMapping{ENOSPC, Failure::kDiskFull},
    ErrorMapping{EDQUOT, Failure::kDiskFull},
    ErrorMapping{EFBIG, Failure::kDiskFull},
    ErrorMapping{EIO, Failure::kDeviceIoError},
    ErrorMapping{EMFILE, Failure::kTooManyFiles},
    ErrorMapping{ENFILE, Failure::kTooManyFiles},
    ErrorMapping{ENAMETOOLONG, Failure::kBadFileName},
    ErrorMapping{ENXIO, Failure::kDeviceUnavailable},
    ErrorMapping{ENODEV, Failure::kDeviceUnavailable},
    ErrorMapping{ENOMEM, Failure::kOutOfMemory},
    ErrorMapping{EPIPE, Failure::kDeviceFault},
};

// Whatever the device says, a write that cannot be completed reads to the
// user as a full disk unless it is a plain I/O error.
Failure WriteFailureOf(int error_number) {
  // Zero is not a system error here but WriteDescriptor's mark for a write that accepted no bytes.
  // It is caught before the table, which would turn it into kUnprintable.
  const Failure failure =
      error_number == 0 ? Failure::kDiskFull : FailureOfSystemError(error_number);
  // This overrides the table for writes: EPIPE maps to kDeviceFault there but leaves here as
  // kDiskFull.
  return failure == Failure::kDeviceIoError ? failure : Failure::kDiskFull;
}

// A FileHandle holds a POSIX descriptor, which always fits an int.
int Raw(std::intptr_t descriptor) {
  return static_cast<int>(descriptor);
}

FileIdentity IdentityOfStat(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// A missing file and a missing folder both come back as ENOENT; the folder
// decides which message the user sees.
Failure MissingFileFailure(const std::string& path) {
  const auto slash = path.rfind('/');
  // A bare name has no folder to check, and for "/a.txt" the parent text would be empty although
  // the root exists, so both count as a missing file.
  if (slash == std::string::npos || slash == 0) return Failure::kFileNotFound;
  struct stat info {};
  const std::string parent = path.substr(0, slash);
  if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Failure::kPathNotFound;
  return Failure::kFileNotFound;
}

OpenResult OpenWith(const std::string& path, int flags, unsigned mode) {
  // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY stops an opened
  // terminal from becoming the controlling one. The mode matters only when the flags include
  // O_CREAT.
  const int descriptor = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  if (descriptor < 0) {
    // Copied at once, because the stat in MissingFileFailure can overwrite errno.
    const int error_number = errno;
    return {FileHandle{},
            error_number == ENOENT ? MissingFileFailure(path) : FailureOfSystemError(error_number)};
  }
  return {FileHandle{descriptor}, std::nullopt};
}

}  // namespace

namespace posix {

// Returns nothing on success, the errno of a failed write, or 0 when a write made no progress. If
// 10 bytes are given and the first write takes 4, the next call gets the remaining 6. Empty input
// makes no system call.
std::optional<int> WriteDescriptor(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // Retrying a write that accepts nothing could loop forever.
    if (written == 0) return 0;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

}  // namespace posix

Failure FailureOfSystemError(int error_number) {
  for (const auto& mapping : kErrorMap) {
    if (mapping.error_number == error_number) return mapping.failure;
  }
  return Failure::kUnprintable;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (descriptor_ >= 0) close(Raw(descriptor_));
    descriptor_ = other.Release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  // A failure of this close is lost; a caller that must know whether its data arrived calls Close
  // first.
  if (descriptor_ >= 0) close(Raw(descriptor_));
}

std::intptr_t FileHandle::Release() {
  const std::intptr_t descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

OpenResult OpenForReading(const std::string& path) {
  OpenResult result = OpenWith(path, O_RDONLY, 0);
  if (!result.file.IsOpen()) return result;
  struct stat info {};
  // POSIX lets a directory be opened read-only, so the type is checked here instead of failing at
  // the first read. Returning a fresh result destroys the local one, which closes the descriptor.
  if (fstat(Raw(result.file.Descriptor()), &info) != 0 || S_ISDIR(info.st_mode)) {
    return {FileHandle{}, Failure::kPathFileAccessError};
  }
  return result;
}

OpenResult OpenForWriting(const std::string& path) {
  return OpenWith(path, O_WRONLY | O_CREAT, 0666);
}

OpenResult CreateNewFile(const std::string& path, unsigned mode) {
  // O_EXCL makes the existence test and the creation one step, so no other process can slip in a
  // file between them. A taken name gives EEXIST, hence kPathFileAccessError.
  return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

OpenResult CreateTemporaryBeside(const std::string& near_path, std::string& name) {
  const auto slash = near_path.rfind('/');
  // The slash is kept, so "a/b.txt" gives "a/.velmor-XXXXXX". Staying in that folder matters
  // because rename cannot move a file between file systems.
  std::string pattern = slash == std::string::npos ? std::string{} : near_path.substr(0, slash + 1);
  pattern += ".velmor-XXXXXX";
  // The six X characters are replaced in place, so the pattern holds the real name afterwards. The
  // caller's `name` is set only on success.
  const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor < 0) return {FileHandle{}, FailureOfSystemError(errno)};
  name = pattern;
  return {FileHandle{descriptor}, std::nullopt};
}

std::optional<Failure> RenameFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return FailureOfSystemError(errno);
  return std::nullopt;
}

void ApplyDefaultPermissions(const FileHandle& file) {
  // The umask can only be read by setting it, so the second call puts it back. A mask of 022 gives
  // 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(Raw(file.Descriptor()), 0666 & ~mask);
}

FileHandle DuplicateStandardStream(int stream) {
  // The copy gets number 3 or higher, clear of the standard streams, and closing it leaves the
  // stream itself open. A failed fcntl returns -1, which is an empty handle.
  return FileHandle{fcntl(stream == 0 ? STDIN_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)};
}

std::optional<Failure> TruncateIfRegular(const FileHandle& file) {
  struct stat info {};
  if (fstat(Raw(file.Descriptor()), &info) != 0) return FailureOfSystemError(errno);
  if (S_ISREG(info.st_mode) && ftruncate(Raw(file.Descriptor()), 0) != 0) {
    return FailureOfSystemError(errno);
  }
  return std::nullopt;
}

std::optional<FileIdentity> IdentityOf(const FileHandle& file) {
  struct stat info {};
  if (fstat(Raw(file.Descriptor()), &info) != 0) return std::nullopt;
  return IdentityOfStat(info);
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link and its target have the same identity.
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOfStat(info);
}

ReadResult ReadSome(const FileHandle& file, std::span<char> into) {
  for (;;) {
    const ssize_t count = read(Raw(file.Descriptor()), into.data(), into.size());
    if (count >= 0) return {static_cast<std::size_t>(count), std::nullopt};
    if (errno != EINTR) return {0, FailureOfSystemError(errno)};
    // A slow input (a pipe, a FIFO) must not keep a terminating signal waiting.
    if (PendingSignal() != 0) return {0, std::nullopt, true};
  }
}

std::optional<Failure> WriteAll(const FileHandle& file, std::string_view bytes) {
  // The test is whether a value is present, so an error number of 0 still counts as a failure.
  if (const auto error_number = posix::WriteDescriptor(Raw(file.Descriptor()), bytes)) {
    return WriteFailureOf(*error_number);
  }
  return std::nullopt;
}

std::optional<Failure> Close(FileHandle& file) {
  // The handle is emptied before the close, so whatever close returns, the destructor cannot close
  // the number again and a second Close does nothing.
  const std::intptr_t descriptor = file.Release();
  if (descriptor < 0) return std::nullopt;
  // EINTR counts as closed: on Linux the descriptor is already gone, and a retry could hit a file
  // that has since reused the number.
  if (close(Raw(descriptor)) != 0 && errno != EINTR) return WriteFailureOf(errno);
  return std::nullopt;
}

}  // namespace velmor::os
