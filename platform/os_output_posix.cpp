// An output replaced whole through POSIX, behind platform/os_files.h: the
// name is resolved once, and everything after works on descriptors of what
// was found and of its folder.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/os_files.h"
#include "platform/os_posix.h"
#include "platform/os_process.h"

namespace velmor::os {

namespace {

int Raw(const FileHandle& file) {
  return static_cast<int>(file.Descriptor());
}

// The path of an open descriptor as the system resolved it, links and all.
std::optional<std::string> PathOfDescriptor(int descriptor) {
  const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
  std::array<char, PATH_MAX + 1> path{};
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  return std::string(path.data(), static_cast<std::size_t>(length));
}

// Splits a path into its folder and the last name in it.
void SplitPath(const std::string& path, std::string& folder, std::string& leaf) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');  // gcc 12 at -O3 warns of a false overlap for "."
    leaf = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
}

// What `leaf` names in `folder` now, without following a link.
std::optional<FileIdentity> IdentityInFolder(const FileHandle& folder, const std::string& leaf) {
  struct stat info {};
  if (fstatat(Raw(folder), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return posix::IdentityOfStat(info);
}

bool MissingInFolder(const FileHandle& folder, const std::string& leaf) {
  struct stat info {};
  return fstatat(Raw(folder), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

std::optional<Failure> OpenFolder(const std::string& path, OutputTarget& target) {
  const int descriptor = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    const int error_number = errno;
    return error_number == ENOENT || error_number == ENOTDIR ? Failure::kPathNotFound
                                                             : FailureOfSystemError(error_number);
  }
  target.folder = FileHandle{descriptor};
  return std::nullopt;
}

// A name that leads to nothing: a new file in its folder, or a dangling link.
std::optional<Failure> LookUpMissing(const std::string& name, OutputTarget& target) {
  struct stat info {};
  if (lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    target.kind = FileKind::kSymbolicLink;
    return std::nullopt;
  }
  std::string folder;
  SplitPath(name, folder, target.leaf);
  if (target.leaf.empty() || target.leaf == "." || target.leaf == "..") {
    return Failure::kPathFileAccessError;
  }
  if (auto failure = OpenFolder(folder, target)) return failure;
  target.kind = FileKind::kMissing;
  target.mode = 0666 & ~posix::CurrentUmask();
  return std::nullopt;
}

// Swaps the names `from` and `to` in one folder at once; false where the
// file system cannot.
bool ExchangeNames(const FileHandle& folder, const std::string& from, const std::string& to) {
  return renameat2(Raw(folder), from.c_str(), Raw(folder), to.c_str(), RENAME_EXCHANGE) == 0;
}

// /dev/tty is a node of its own that stands for the controlling terminal:
// the identity of that terminal, from a standard stream that is it.
std::optional<FileIdentity> ControllingTerminalBehind(const struct stat& device) {
  if (major(device.st_rdev) != 5 || minor(device.st_rdev) != 0) return std::nullopt;
  const pid_t session = getsid(0);
  for (const int stream : {0, 1, 2}) {
    struct stat info {};
    if (isatty(stream) != 0 && tcgetsid(stream) == session && fstat(stream, &info) == 0) {
      return posix::IdentityOfStat(info);
    }
  }
  return std::nullopt;
}

}  // namespace

OutputTarget::~OutputTarget() {
  if (temporary.empty()) return;
  posix::ForgetTemporaryFile();
  (void)unlinkat(Raw(folder), temporary.c_str(), 0);
}

std::optional<Failure> LookUpOutput(const std::string& name, OutputTarget& target) {
  if (name.empty()) return Failure::kBadFileName;
  // O_PATH opens without reading, writing or waiting, even a FIFO.
  const int descriptor = open(name.c_str(), O_PATH | O_CLOEXEC);
  if (descriptor < 0) {
    const int error_number = errno;
    if (error_number == ENOENT) return LookUpMissing(name, target);
    return error_number == ENOTDIR || error_number == ELOOP ? Failure::kPathNotFound
                                                            : FailureOfSystemError(error_number);
  }
  target.found = FileHandle{descriptor};
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return FailureOfSystemError(errno);
  target.kind = posix::KindOfMode(info.st_mode);
  target.identity = posix::IdentityOfStat(info);
  target.mode = info.st_mode & 0777;
  if (S_ISCHR(info.st_mode)) target.terminal = ControllingTerminalBehind(info);
  if (target.kind != FileKind::kRegular) return std::nullopt;
  // The folder of the file itself, so that a link to it stays a link;
  // without /proc the name is resolved again, and the identity check below
  // still holds it to the file found.
  std::optional<std::string> path = PathOfDescriptor(descriptor);
  if (!path) path = ResolvedPath(name);
  if (!path || path->front() != '/') return Failure::kPathFileAccessError;
  std::string folder;
  SplitPath(*path, folder, target.leaf);
  if (auto failure = OpenFolder(folder, target)) return failure;
  if (IdentityInFolder(target.folder, target.leaf) != target.identity) {
    return Failure::kPathFileAccessError;
  }
  // A file the user may not write is left alone, though its folder would
  // let a rename replace it.
  if (faccessat(Raw(target.folder), target.leaf.c_str(), W_OK, AT_EACCESS) != 0) {
    return FailureOfSystemError(errno);
  }
  return std::nullopt;
}

OpenResult OpenFoundForWriting(const OutputTarget& target) {
  // Reopened through the descriptor, so that it is the very file found.
  const std::string self = "/proc/self/fd/" + std::to_string(Raw(target.found));
  OpenResult opened = posix::OpenWith(self, O_WRONLY, 0);
  if (!opened.file.IsOpen()) return opened;
  if (IdentityOf(opened.file) != target.identity)
    return {FileHandle{}, Failure::kPathFileAccessError};
  return opened;
}

OpenResult CreateReplacement(OutputTarget& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::array<unsigned char, 6> random{};
    if (!SecureRandomBytes(random)) return {FileHandle{}, Failure::kDeviceFault};
    std::string candidate = ".velmor-";
    for (const unsigned char byte : random) {
      candidate += "0123456789abcdef"[byte >> 4];
      candidate += "0123456789abcdef"[byte & 0xF];
    }
    // Readable and writable by its owner only while it is written.
    const int descriptor = openat(Raw(target.folder), candidate.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      target.temporary = candidate;
      posix::NoteTemporaryFile(Raw(target.folder), candidate);
      return {FileHandle{descriptor}, std::nullopt};
    }
    if (errno != EEXIST) {
      const int error_number = errno;
      return {FileHandle{}, error_number == ENOENT || error_number == ENOTDIR
                                ? Failure::kPathNotFound
                                : FailureOfSystemError(error_number)};
    }
  }
  return {FileHandle{}, Failure::kPathFileAccessError};
}

std::optional<Failure> GiveFinalPermissions(const OutputTarget& target, const FileHandle& file) {
  if (fchmod(Raw(file), target.mode) != 0) return FailureOfSystemError(errno);
  return std::nullopt;
}

std::optional<Failure> PutReplacementInPlace(OutputTarget& target) {
  // A name that no longer leads where it did is left as it is.
  constexpr Failure kChanged = Failure::kPathFileAccessError;
  const int folder = Raw(target.folder);
  const char* temporary = target.temporary.c_str();
  const char* leaf = target.leaf.c_str();
  if (target.kind == FileKind::kMissing) {
    if (!MissingInFolder(target.folder, target.leaf)) return kChanged;
    // Never over a file that appeared since.
    if (renameat2(folder, temporary, folder, leaf, RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return kChanged;
      if (errno != EINVAL && errno != ENOSYS) return FailureOfSystemError(errno);
      if (renameat(folder, temporary, folder, leaf) != 0) return FailureOfSystemError(errno);
    }
    posix::ForgetTemporaryFile();
    target.temporary.clear();
    return std::nullopt;
  }
  if (IdentityInFolder(target.folder, target.leaf) != target.identity) return kChanged;
  if (ExchangeNames(target.folder, target.temporary, target.leaf)) {
    // What the exchange took out must be the file found; anything else that
    // took its name in the meantime goes back.
    if (IdentityInFolder(target.folder, target.temporary) != target.identity) {
      (void)ExchangeNames(target.folder, target.temporary, target.leaf);
      return kChanged;
    }
    (void)unlinkat(folder, temporary, 0);
    posix::ForgetTemporaryFile();
    target.temporary.clear();
    return std::nullopt;
  }
  if (errno != EINVAL && errno != ENOSYS) return FailureOfSystemError(errno);
  if (renameat(folder, temporary, folder, leaf) != 0) return FailureOfSystemError(errno);
  posix::ForgetTemporaryFile();
  target.temporary.clear();
  return std::nullopt;
}

}  // namespace velmor::os
