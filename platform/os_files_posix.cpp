// Files through POSIX, behind platform/os_files.h.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/os_files.h"
#include "platform/os_posix.h"
#include "platform/os_process.h"

namespace velmor::os {

using posix::CurrentUmask;
using posix::IdentityOfStat;
using posix::KindOfMode;
using posix::OpenWith;

namespace {

// The one table from the system's error numbers to Velmor's messages.
struct ErrorMapping {
  int error_number;
  Failure failure;
};
// FailureOfSystemError searches this from the top. A number with no row here comes out as
// kUnprintable, which WriteFailureOf then turns into kDiskFull, so a new row also changes what
// failed writes report.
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
    ErrorMapping{EBADF, Failure::kBadFileNameOrNumber},
};

// A FileHandle holds a POSIX descriptor, which always fits an int.
int Raw(std::intptr_t descriptor) {
  return static_cast<int>(descriptor);
}

// A missing file and a missing folder both come back as ENOENT; the folder
// decides which message the user sees.
Failure MissingFileFailure(const std::string& path) {
  const auto slash = path.rfind('/');
  // Without a slash the file lies in the current folder, and a slash at 0 means the root. For "/x"
  // the parent would be an empty string, which stat refuses, and the root would be reported as
  // missing.
  if (slash == std::string::npos || slash == 0) return Failure::kFileNotFound;
  struct stat info {};
  const std::string parent = path.substr(0, slash);
  // For "data/out.txt" the slash is at 4 and "data" is looked up. If it is absent or not a folder,
  // the path is at fault rather than the file.
  if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Failure::kPathNotFound;
  return Failure::kFileNotFound;
}

struct DirectoryCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};
// realpath allocates its result with malloc, so it has to go back through free, not delete.
struct MemoryFreer {
  void operator()(char* memory) const { std::free(memory); }
};

}  // namespace

namespace posix {

// The answer depends on which call filled the mode: stat follows links, so kSymbolicLink can come
// out only for a mode from lstat. Sockets and block devices end up as kOther.
FileKind KindOfMode(unsigned mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymbolicLink;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  return FileKind::kOther;
}

// The system tells the mask only in exchange for a new one, so it is set to 0 and put back at
// once.
unsigned CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Device and inode together name a file, so two hard links to it compare equal although their
// paths differ. An inode number alone can repeat on another file system.
FileIdentity IdentityOfStat(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY keeps an opened
// terminal from becoming the controlling one. The mode matters only when the flags create a file,
// and the umask still applies to it.
OpenResult OpenWith(const std::string& path, int flags, unsigned mode) {
  for (;;) {
    const int descriptor = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (descriptor >= 0) return {FileHandle{descriptor}, std::nullopt};
    // Saved at once, because the calls below may overwrite errno.
    const int error_number = errno;
    // A FIFO waits in open for its other end; a terminating signal ends the wait.
    if (error_number == EINTR) {
      // The third field reports an interruption: there is neither an open file nor a failure to
      // show.
      if (PendingSignal() != 0) return {FileHandle{}, std::nullopt, true};
      continue;
    }
    return {FileHandle{},
            error_number == ENOENT ? MissingFileFailure(path) : FailureOfSystemError(error_number)};
  }
}

// Returns nothing once all bytes are out, otherwise the error number, or 0 when write took no
// bytes without naming an error. The count in went_out is kept current, so it also holds after a
// failure part way.
std::optional<int> WriteDescriptor(int descriptor, std::string_view bytes, std::size_t* went_out) {
  if (went_out != nullptr) *went_out = 0;
  while (!bytes.empty()) {
    std::size_t size = bytes.size();
    // Once a terminating signal has arrived, a reader that takes nothing
    // must not keep the program from ending: write only what fits now.
    if (PendingSignal() != 0) {
      struct pollfd ready {
        descriptor, POLLOUT, 0
      };
      // The zero timeout makes poll answer at once. EINTR here tells the caller that the signal
      // cut the output short.
      if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return EINTR;
      // A pipe that poll reports as writable can take up to PIPE_BUF bytes without blocking,
      // whereas a larger write could still wait for the reader.
      size = std::min<std::size_t>(size, PIPE_BUF);
    }
    const ssize_t written = write(descriptor, bytes.data(), size);
    // Going round again leads back to the signal check above, so a terminating signal is noticed
    // before the next write.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return 0;
    // A write may take less than it was given: if 4 of 10 bytes go out, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
    if (went_out != nullptr) *went_out += static_cast<std::size_t>(written);
  }
  return std::nullopt;
}

Failure WriteFailureOf(int error_number) {
  // A write that stops for no reason the system names reads to the user as a full disk.
  const Failure failure =
      error_number == 0 ? Failure::kDiskFull : FailureOfSystemError(error_number);
  return failure == Failure::kUnprintable ? Failure::kDiskFull : failure;
}

}  // namespace posix

Failure FailureOfSystemError(int error_number) {
  for (const auto& mapping : kErrorMap) {
    if (mapping.error_number == error_number) return mapping.failure;
  }
  return Failure::kUnprintable;
}

// Release leaves the other handle at -1, so exactly one of the two closes the descriptor. Without
// the self check, a handle assigned to itself would close its own file.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) close(Raw(descriptor_));
    descriptor_ = other.Release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (descriptor_ >= 0) close(Raw(descriptor_));
}

// The caller takes over closing the descriptor; the destructor skips the -1 left behind.
std::intptr_t FileHandle::Release() {
  const std::intptr_t descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

OpenResult OpenForReading(const std::string& path) {
  OpenResult result = OpenWith(path, O_RDONLY, 0);
  if (!result.file.IsOpen()) return result;
  struct stat info {};
  // Opening a folder with O_RDONLY succeeds on POSIX, so the folder is caught here. Returning a
  // fresh result lets the destructor of the old one close the descriptor.
  if (fstat(Raw(result.file.Descriptor()), &info) != 0 || S_ISDIR(info.st_mode)) {
    return {FileHandle{}, Failure::kPathFileAccessError};
  }
  return result;
}

// There is no O_TRUNC, so an existing file keeps its contents until TruncateIfRegular is called.
OpenResult OpenForWriting(const std::string& path) {
  return OpenWith(path, O_WRONLY | O_CREAT, 0666);
}

// O_EXCL makes the check and the creation one step: an existing name, even a dangling link, fails
// with EEXIST and is left untouched.
OpenResult CreateNewFile(const std::string& path, unsigned mode) {
  return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

// For "out/a.txt" the pattern is "out/.velmor-XXXXXX". Staying in the same folder normally keeps
// both names on one file system, which rename requires. The name is set only on success.
OpenResult CreateTemporaryBeside(const std::string& near_path, std::string& name) {
  const auto slash = near_path.rfind('/');
  std::string pattern = slash == std::string::npos ? std::string{} : near_path.substr(0, slash + 1);
  pattern += ".velmor-XXXXXX";
  // mkostemp creates the file readable and writable by its owner only.
  const int descriptor = mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor < 0) {
    const int error_number = errno;
    // The file itself is being created, so ENOENT can only concern the folder; the table would
    // have called it a missing file.
    return {FileHandle{}, error_number == ENOENT || error_number == ENOTDIR
                              ? Failure::kPathNotFound
                              : FailureOfSystemError(error_number)};
  }
  name = pattern;
  return {FileHandle{descriptor}, std::nullopt};
}

std::optional<Failure> GivePermissionsOf(const FileHandle& file, const std::string& path) {
  struct stat info {};
  // An existing regular file hands on its permission bits without set-user-ID and the like.
  // Otherwise the mode is that of a newly created file: with umask 022, 0666 becomes 0644. The
  // mask is applied by hand because fchmod ignores it.
  const mode_t mode = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                          ? info.st_mode & 0777
                          : 0666 & ~CurrentUmask();
  if (fchmod(Raw(file.Descriptor()), mode) != 0) return FailureOfSystemError(errno);
  return std::nullopt;
}

FileKind KindOfPath(const std::string& path) {
  struct stat info {};
  // A name that cannot be looked at is treated as missing: opening it tells why.
  if (lstat(path.c_str(), &info) != 0) return FileKind::kMissing;
  return KindOfMode(info.st_mode);
}

// Unlike KindOfPath this follows a last link, so a dangling link is kMissing here but
// kSymbolicLink there.
FileKind KindOfTarget(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return FileKind::kMissing;
  return KindOfMode(info.st_mode);
}

std::optional<std::string> ResolvedPath(const std::string& path) {
  const std::unique_ptr<char, MemoryFreer> resolved(realpath(path.c_str(), nullptr));
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::vector<std::string> ExpandFileArgument(std::string_view word) {
  return {std::string(word)};
}

bool IsUnmatchedWildcard(std::string_view /*name*/) {
  return false;
}

// An existing target is replaced in one step. Across file systems rename fails with EXDEV, which
// the table does not list, so the caller gets kUnprintable.
std::optional<Failure> RenameFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return FailureOfSystemError(errno);
  return std::nullopt;
}

void RemoveFile(const std::string& path) {
  (void)unlink(path.c_str());
}

// Has to run before other files are opened: a file opened while a standard number is free could
// land on it and receive that stream's output.
ClosedStandardStreams ClaimStandardStreams() {
  ClosedStandardStreams closed;
  const std::array<bool*, 3> flags = {&closed.input, &closed.output, &closed.error};
  for (int descriptor = 0; descriptor < 3; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    *flags[static_cast<std::size_t>(descriptor)] = true;
    // Every lower descriptor is open by now, so the null device lands on this one.
    const int null = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != descriptor) {
      dup2(null, descriptor);
      close(null);
    }
  }
  return closed;
}

std::vector<FileIdentity> HeldFileIdentities() {
  std::vector<FileIdentity> held;
  const auto add = [&held](int descriptor) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return;
    // Character devices other than terminals are skipped, so a stream on the null device does not
    // make the null device count as held.
    if (S_ISCHR(info.st_mode) && isatty(descriptor) != 1) return;
    held.push_back(IdentityOfStat(info));
  };
  // The program's own terminal by its name for every process: opening it
  // reaches the terminal the program's streams may hold under another name.
  struct stat own_terminal {};
  if (stat("/dev/tty", &own_terminal) == 0) held.push_back(IdentityOfStat(own_terminal));
  const std::unique_ptr<DIR, DirectoryCloser> folder(opendir("/proc/self/fd"));
  if (!folder) {
    // Without the listing the numbers are tried in turn; those not open fail in fstat and add
    // nothing.
    for (int descriptor = 0; descriptor < 1024; ++descriptor) add(descriptor);
    return held;
  }
  // The listing includes the descriptor that reads it, which is closed on return and so must not
  // count as held.
  const int own = dirfd(folder.get());
  while (const dirent* entry = readdir(folder.get())) {
    const std::string_view name = entry->d_name;
    int descriptor = -1;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), descriptor);
    // The whole name must be a number, which drops "." and "..".
    if (error == std::errc{} && end == name.data() + name.size() && descriptor != own) {
      add(descriptor);
    }
  }
  return held;
}

FileHandle DuplicateStandardStream(int stream) {
  // The copy gets the lowest free number from 3 up, so it cannot fill a closed standard stream. If
  // the call fails, the handle holds -1.
  return FileHandle{fcntl(stream, F_DUPFD_CLOEXEC, 3)};
}

std::optional<Failure> TruncateIfRegular(const FileHandle& file) {
  struct stat info {};
  if (fstat(Raw(file.Descriptor()), &info) != 0) return FailureOfSystemError(errno);
  // An empty file is left alone: on some file systems a truncation to zero
  // makes the close that follows write the whole new content back at once.
  if (S_ISREG(info.st_mode) && info.st_size != 0 && ftruncate(Raw(file.Descriptor()), 0) != 0) {
    return FailureOfSystemError(errno);
  }
  return std::nullopt;
}

void CutBackTo(const FileHandle& file, std::uint64_t length) {
  struct stat info {};
  // Best effort: a file that cannot be cut keeps its part of a record, and
  // nothing more can be done for it here.
  if (fstat(Raw(file.Descriptor()), &info) == 0 && S_ISREG(info.st_mode) &&
      ftruncate(Raw(file.Descriptor()), static_cast<off_t>(length)) != 0) {
    return;
  }
}

std::optional<std::uint64_t> SizeOfRegularFile(const FileHandle& file) {
  struct stat info {};
  if (fstat(Raw(file.Descriptor()), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool IsTerminal(const FileHandle& file) {
  return file.IsOpen() && isatty(Raw(file.Descriptor())) == 1;
}

std::optional<FileIdentity> IdentityOf(const FileHandle& file) {
  struct stat info {};
  if (fstat(Raw(file.Descriptor()), &info) != 0) return std::nullopt;
  return IdentityOfStat(info);
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOfStat(info);
}

std::string_view TextLineEnd() {
  return "\n";
}

bool NamesTheTerminal(const std::string& name) {
  struct stat named {};
  if (stat(name.c_str(), &named) != 0 || !S_ISCHR(named.st_mode)) return false;
  // /dev/tty itself, or the device a standard stream on the terminal is.
  struct stat other {};
  if (stat("/dev/tty", &other) == 0 && other.st_rdev == named.st_rdev) return true;
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(descriptor) == 1 && fstat(descriptor, &other) == 0 &&
        other.st_rdev == named.st_rdev) {
      return true;
    }
  }
  return false;
}

std::string_view TerminalWord() {
  return "the terminal";
}

}  // namespace velmor::os
