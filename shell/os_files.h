// Files as Velmor needs them from the operating system: opening, reading,
// writing, closing and telling two names of one file apart. Nothing here
// exposes a platform type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/failure.h"

namespace velmor::os {

/// An open file that closes itself; move-only. The system's descriptor or
/// handle is held as an opaque number, -1 when there is none.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::intptr_t descriptor) : descriptor_(descriptor) {}
  FileHandle(FileHandle&& other) noexcept : descriptor_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  /// Whether a descriptor is held.
  bool IsOpen() const { return descriptor_ >= 0; }
  /// The raw descriptor, for the functions below.
  std::intptr_t Descriptor() const { return descriptor_; }
  /// Gives the descriptor up without closing it.
  std::intptr_t Release();

 private:
  std::intptr_t descriptor_ = -1;
};

/// What makes two names the same file: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// A file opened, or the failure that stopped it.
struct OpenResult {
  FileHandle file;
  std::optional<Failure> failure;
};

/// The message the system's own error number stands for.
Failure FailureOfSystemError(int error_number);

/// Opens an existing file for reading; a directory is refused.
OpenResult OpenForReading(const std::string& path);
/// Opens a file for writing, creating it with mode 0666 less the umask; keeps
/// its content so the caller can check its identity before truncating.
OpenResult OpenForWriting(const std::string& path);
/// Creates a file that must not exist yet, with the given permission bits.
OpenResult CreateNewFile(const std::string& path, unsigned mode);
/// Creates a private temporary file beside `near_path`; its name goes in `name`.
OpenResult CreateTemporaryBeside(const std::string& near_path, std::string& name);
/// Moves the file `from` to the name `to`, replacing what `to` names.
std::optional<Failure> RenameFile(const std::string& from, const std::string& to);
/// Gives a file the permissions a newly created one would have (0666 less the umask).
void ApplyDefaultPermissions(const FileHandle& file);
/// A handle of its own on standard input or standard output (0 or 1).
FileHandle DuplicateStandardStream(int stream);
/// Empties a regular file; devices and pipes are left as they are.
std::optional<Failure> TruncateIfRegular(const FileHandle& file);
/// The identity of an open file, if the system tells it.
std::optional<FileIdentity> IdentityOf(const FileHandle& file);
/// The identity of the file a name leads to, if it exists.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

/// Bytes read, or the failure; zero bytes with neither a failure nor an
/// interruption is the end of the file.
struct ReadResult {
  std::size_t count = 0;
  std::optional<Failure> failure;
  /// A terminating signal arrived while the read waited.
  bool interrupted = false;
};

/// Reads what is available, up to the size of `into`.
ReadResult ReadSome(const FileHandle& file, std::span<char> into);
/// Writes all of `bytes`, retrying short writes.
std::optional<Failure> WriteAll(const FileHandle& file, std::string_view bytes);
/// Closes the file, reporting a failure of the close itself.
std::optional<Failure> Close(FileHandle& file);

}  // namespace velmor::os
