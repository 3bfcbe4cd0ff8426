// The replacement of an output through POSIX, behind platform/os_files.h:
// a temporary file beside it, known by its descriptor, takes the name at
// the end. Only the file made and the file found are ever moved or removed;
// when the name holds anything else, every entry stays where it is.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/os_files.h"
#include "platform/os_posix.h"
#include "platform/os_process.h"

namespace velmor::os {

namespace {

using posix::IdentityInFolder;

int Raw(const FileHandle& file) {
  return static_cast<int>(file.Descriptor());
}

// A fresh name for a temporary file, hard to guess: ".velmor-" and twelve
// hexadecimal digits.
std::optional<std::string> TemporaryName() {
  std::array<unsigned char, 6> random{};
  if (!SecureRandomBytes(random)) return std::nullopt;
  std::string name = ".velmor-";
  for (const unsigned char byte : random) {
    name += "0123456789abcdef"[byte >> 4];
    name += "0123456789abcdef"[byte & 0xF];
  }
  return name;
}

// Gives the open file `file` the name `name` in `folder`, never over an
// entry there: through its descriptor, so that it is that very file. The
// error number, or 0.
int LinkByDescriptor(const FileHandle& file, const FileHandle& folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(Raw(file));
  if (linkat(AT_FDCWD, self.c_str(), Raw(folder), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

// Swaps the names `from` and `to` in one folder at once; false where the
// file system cannot, or either name is gone.
bool ExchangeNames(const FileHandle& folder, const std::string& from, const std::string& to) {
  return renameat2(Raw(folder), from.c_str(), Raw(folder), to.c_str(), RENAME_EXCHANGE) == 0;
}

// Removes `name` from `folder` only while it holds `identity`. POSIX has no
// call that removes a name on condition of what it holds, so the instant
// between the look and the removal is the one window left.
void RemoveIfItHolds(const FileHandle& folder, const std::string& name,
                     const std::optional<FileIdentity>& identity) {
  if (identity && IdentityInFolder(folder, name) == identity) {
    (void)unlinkat(Raw(folder), name.c_str(), 0);
  }
}

// A name in `folder` that holds `identity`, other than `besides`: `first`
// if it does, else the first such name found by reading the folder.
std::optional<std::string> NameHolding(const FileHandle& folder, const FileIdentity& identity,
                                       const std::string& first, const std::string& besides) {
  if (IdentityInFolder(folder, first) == identity) return first;
  const int listing = openat(Raw(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return std::nullopt;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == besides) continue;
    if (IdentityInFolder(folder, name) == identity) {
      found = name;
      break;
    }
  }
  closedir(entries);
  return found;
}

// After an exchange that took another entry out of the name: that entry
// goes back to the name that holds the replacement now, which is where it
// would stand had the exchange never been, and the replacement comes back
// to the temporary name. Bounded, for a folder that keeps changing.
bool TakeReplacementBack(OutputTarget& target, const FileIdentity& ours) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (IdentityInFolder(target.folder, target.temporary) != ours) {
    // A replacement whose every name is gone, renamed over by someone else,
    // is nowhere to be had back.
    struct stat info {};
    if (fstat(Raw(target.replacement), &info) != 0 || info.st_nlink == 0) return false;
    if (std::chrono::steady_clock::now() > end) return false;
    const std::optional<std::string> holder =
        NameHolding(target.folder, ours, target.leaf, target.temporary);
    if (!holder || !ExchangeNames(target.folder, target.temporary, *holder)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}

// Removes the temporary name once the replacement is in place or given up.
void ForgetTemporaryName(OutputTarget& target, const std::optional<FileIdentity>& holding) {
  if (target.temporary.empty()) return;
  posix::ForgetTemporaryFile();
  RemoveIfItHolds(target.folder, target.temporary, holding);
  target.temporary.clear();
}

// Names the unnamed replacement, for the exchange that puts it in place.
std::optional<Failure> NameReplacement(OutputTarget& target, const FileIdentity& ours) {
  for (int attempt = 0; attempt < 100 && target.temporary.empty(); ++attempt) {
    const std::optional<std::string> name = TemporaryName();
    if (!name) return Failure::kDeviceFault;
    const int error_number = LinkByDescriptor(target.replacement, target.folder, *name);
    if (error_number == 0) {
      target.temporary = *name;
      posix::NoteTemporaryFile(Raw(target.folder), *name, ours);
    } else if (error_number != EEXIST) {
      return FailureOfSystemError(error_number);
    }
  }
  if (target.temporary.empty()) return Failure::kPathFileAccessError;
  return std::nullopt;
}

}  // namespace

OutputTarget::~OutputTarget() {
  ForgetTemporaryName(*this, IdentityOf(replacement));
}

OpenResult CreateReplacement(OutputTarget& target) {
  // Unnamed while it is written, where the file system allows and the
  // descriptor can name it at the end: nothing of it can be moved about.
  if (access("/proc/self/fd", X_OK) == 0) {
    const int unnamed = openat(Raw(target.folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
      target.replacement = FileHandle{fcntl(unnamed, F_DUPFD_CLOEXEC, 0)};
      if (target.replacement.IsOpen()) return {FileHandle{unnamed}, std::nullopt};
      close(unnamed);
      return {FileHandle{}, FailureOfSystemError(errno)};
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::optional<std::string> candidate = TemporaryName();
    if (!candidate) return {FileHandle{}, Failure::kDeviceFault};
    // Readable and writable by its owner only while it is written.
    const int descriptor = openat(Raw(target.folder), candidate->c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      FileHandle file{descriptor};
      target.temporary = *candidate;
      target.replacement = FileHandle{fcntl(descriptor, F_DUPFD_CLOEXEC, 0)};
      const std::optional<FileIdentity> ours = IdentityOf(file);
      if (!target.replacement.IsOpen() || !ours) {
        (void)unlinkat(Raw(target.folder), candidate->c_str(), 0);
        target.temporary.clear();
        return {FileHandle{}, FailureOfSystemError(errno)};
      }
      posix::NoteTemporaryFile(Raw(target.folder), *candidate, *ours);
      return {std::move(file), std::nullopt};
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

std::optional<Failure> PutReplacementInPlace(OutputTarget& target) {
  // A name that no longer leads where it did is left as it is.
  constexpr Failure kChanged = Failure::kPathFileAccessError;
  const std::optional<FileIdentity> ours = IdentityOf(target.replacement);
  if (!ours) return FailureOfSystemError(errno);
  const int folder = Raw(target.folder);
  if (target.kind == FileKind::kMissing) {
    // A new link never replaces an entry that appeared since.
    int error_number = LinkByDescriptor(target.replacement, target.folder, target.leaf);
    if (error_number == ENOENT && !target.temporary.empty()) {
      // Without /proc: the temporary name, moved only while it holds the
      // replacement and never over an entry.
      error_number = IdentityInFolder(target.folder, target.temporary) != ours ? EEXIST
                     : renameat2(folder, target.temporary.c_str(), folder, target.leaf.c_str(),
                                 RENAME_NOREPLACE) == 0
                         ? 0
                         : errno;
      if (error_number == 0) target.temporary.clear();
    }
    ForgetTemporaryName(target, ours);
    if (error_number == EEXIST) return kChanged;
    if (error_number != 0) return FailureOfSystemError(error_number);
    return std::nullopt;
  }
  if (IdentityInFolder(target.folder, target.leaf) != target.identity) {
    ForgetTemporaryName(target, ours);
    return kChanged;
  }
  if (auto failure = NameReplacement(target, *ours)) return failure;
  if (IdentityInFolder(target.folder, target.temporary) != ours) {
    // Moved by someone else: nothing is exchanged, and the replacement goes
    // from whatever name holds it now.
    posix::ForgetTemporaryFile();
    if (const auto holder = NameHolding(target.folder, *ours, target.temporary, {})) {
      RemoveIfItHolds(target.folder, *holder, ours);
    }
    target.temporary.clear();
    return kChanged;
  }
  if (ExchangeNames(target.folder, target.temporary, target.leaf)) {
    // What the exchange took out must be the file found; another entry that
    // took the name in the meantime goes back.
    if (IdentityInFolder(target.folder, target.temporary) == target.identity) {
      ForgetTemporaryName(target, target.identity);
      return std::nullopt;
    }
    if (TakeReplacementBack(target, *ours)) {
      ForgetTemporaryName(target, ours);
    } else {
      // What the temporary name holds now is someone else's: not ours to
      // remove, nor to move over anything; back to the name if it is free.
      posix::ForgetTemporaryFile();
      (void)renameat2(folder, target.temporary.c_str(), folder, target.leaf.c_str(),
                      RENAME_NOREPLACE);
      target.temporary.clear();
    }
    return kChanged;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    const int error_number = errno;
    ForgetTemporaryName(target, ours);
    return FailureOfSystemError(error_number);
  }
  // A file system without exchange: the look just before the rename is all
  // the check there is.
  if (IdentityInFolder(target.folder, target.leaf) != target.identity ||
      renameat(folder, target.temporary.c_str(), folder, target.leaf.c_str()) != 0) {
    ForgetTemporaryName(target, ours);
    return kChanged;
  }
  posix::ForgetTemporaryFile();
  target.temporary.clear();
  return std::nullopt;
}

}  // namespace velmor::os
