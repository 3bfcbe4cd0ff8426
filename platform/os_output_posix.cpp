// An output looked up and opened through POSIX, behind platform/os_files.h:
// the name is resolved once, and everything after works on descriptors of
// what was found and of its folder (the replacement: os_replace_posix.cpp).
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

std::optional<FileIdentity> posix::IdentityInFolder(const FileHandle& folder,
                                                    const std::string& leaf) {
  struct stat info {};
  if (fstatat(Raw(folder), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return posix::IdentityOfStat(info);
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
  if (posix::IdentityInFolder(target.folder, target.leaf) != target.identity) {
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

std::optional<Failure> GiveFinalPermissions(const OutputTarget& target, const FileHandle& file) {
  if (fchmod(Raw(file), target.mode) != 0) return FailureOfSystemError(errno);
  return std::nullopt;
}

}  // namespace velmor::os
