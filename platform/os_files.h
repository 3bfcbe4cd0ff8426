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
#include <vector>

#include "base/failure.h"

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
  /// A terminating signal arrived while the open waited (for a FIFO's other end).
  bool interrupted = false;
};

/// What a name leads to, looked at without following a last symbolic link.
enum class FileKind {
  kMissing,
  kRegular,
  kDirectory,
  kSymbolicLink,
  kCharacterDevice,
  kFifo,
  kOther,
};

/// Which of standard input, output and error were closed when the program started.
struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

/// Gives each closed standard stream the null device, so that no file the
/// program opens later takes its place; says which ones were closed.
ClosedStandardStreams ClaimStandardStreams();
/// The identities of the files the process holds open that another opening
/// could harm: files, pipes, sockets and terminals, standard streams and the
/// program's own descriptors alike (shared devices such as the null device
/// are left out).
std::vector<FileIdentity> HeldFileIdentities();
/// Whether `name` leads to the terminal the program runs on (on Windows, the
/// console by any of its names), without opening it.
bool NamesTheTerminal(const std::string& name);
/// What the user calls that terminal: "the terminal", or "the console".
std::string_view TerminalWord();

/// The message a system error number stands for.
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
/// Gives `file` the permission bits of the file at `path`, or those a newly
/// created file would have (0666 less the umask) when there is none.
std::optional<Failure> GivePermissionsOf(const FileHandle& file, const std::string& path);
/// What `path` leads to, without following a last symbolic link.
FileKind KindOfPath(const std::string& path);
/// What `path` leads to, following symbolic links.
FileKind KindOfTarget(const std::string& path);
/// The path a name leads to with every symbolic link resolved, if it exists.
std::optional<std::string> ResolvedPath(const std::string& path);
/// The files a file argument names: on Windows, where a program expands its
/// own wildcards, those that a `*` or `?` in its last part matches, in name
/// order, or the word as typed when none does; elsewhere the shell has
/// expanded them, and the word is the one name.
std::vector<std::string> ExpandFileArgument(std::string_view word);
/// Whether `name` is a wildcard that ExpandFileArgument left as typed for
/// matching no file; never elsewhere, where it is a name like any other.
bool IsUnmatchedWildcard(std::string_view name);
/// Moves the file `from` to the name `to`, replacing what `to` names.
std::optional<Failure> RenameFile(const std::string& from, const std::string& to);
/// Removes the name `path`; a failure is ignored, as there is nobody to tell.
void RemoveFile(const std::string& path);
/// A handle of its own on standard input, output or error (0, 1 or 2).
FileHandle DuplicateStandardStream(int stream);
/// Empties a regular file that holds anything; an empty one, devices and
/// pipes are left as they are.
std::optional<Failure> TruncateIfRegular(const FileHandle& file);
/// Shortens a regular file to `length` bytes, so that a write cut short
/// leaves no part of a record; devices and pipes are left as they are.
void CutBackTo(const FileHandle& file, std::uint64_t length);
/// The length of a regular file; nothing for devices and pipes.
std::optional<std::uint64_t> SizeOfRegularFile(const FileHandle& file);
/// Whether an open file is a terminal (on Windows, a console).
bool IsTerminal(const FileHandle& file);
/// The identity of an open file, if the system tells it.
std::optional<FileIdentity> IdentityOf(const FileHandle& file);
/// The identity of the file a name leads to, if it exists.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

/// An output name as looked up once, for writing a whole new text to what
/// it leads to: every later step works on what was found then, never on the
/// name again. A temporary file not put in place goes with it.
struct OutputTarget {
  OutputTarget() = default;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  ~OutputTarget();
  /// What the name led to; kSymbolicLink for a link that leads to no file.
  FileKind kind = FileKind::kMissing;
  /// The identity of what it led to, when something.
  std::optional<FileIdentity> identity;
  /// For the alias of the controlling terminal (/dev/tty): the identity of
  /// that terminal, as a standard stream of the program holds it.
  std::optional<FileIdentity> terminal;
  // The platform's own hold on what was found: the file itself, its folder,
  // its name there, the temporary file's name there and the final mode.
  FileHandle found;
  FileHandle folder;
  std::string leaf;
  std::string temporary;
  FileHandle replacement;  // the temporary file itself, held to know it by
  unsigned mode = 0;
};

/// Looks `name` up once into `target`, following symbolic links; the
/// failure when it cannot be looked at, or when it is a regular file that
/// the user may not write.
std::optional<Failure> LookUpOutput(const std::string& name, OutputTarget& target);
/// Opens for writing the device or FIFO that was found: that very file,
/// whatever its name leads to by now.
OpenResult OpenFoundForWriting(const OutputTarget& target);
/// Creates a private temporary file in the folder of the regular or missing
/// file that was found, to take its place at the end.
OpenResult CreateReplacement(OutputTarget& target);
/// Gives the replacement the permission bits of the file it replaces, or
/// those a new file would have (0666 less the umask).
std::optional<Failure> GiveFinalPermissions(const OutputTarget& target, const FileHandle& file);
/// Puts the closed replacement in place of what was found, provided its name
/// still leads there (or, for a missing file, still to nothing): a name that
/// changed meaning is a Path/File access error, and nothing is replaced.
std::optional<Failure> PutReplacementInPlace(OutputTarget& target);

/// Bytes read, or the failure; zero bytes with neither a failure nor an
/// interruption is the end of the file.
struct ReadResult {
  std::size_t count = 0;
  std::optional<Failure> failure;
  /// A terminating signal arrived while the read waited.
  bool interrupted = false;
  /// The program was continued after a stop, or the window resized, while
  /// the read waited: nothing was read, and the screen may be drawn again.
  bool screen_changed = false;
  /// Nothing came for the quiet time the read was given: nothing was read.
  bool quiet = false;
};

/// Reads what is available, up to the size of `into`.
ReadResult ReadSome(const FileHandle& file, std::span<char> into);
/// Reads as ReadSome does, but a continue or a resize while it waits for a
/// slow input ends the wait, as `screen_changed`, and so does a silence of
/// `quiet_ms` (none when negative), as `quiet`, where the system can tell.
ReadResult ReadSomeAnsweringScreen(const FileHandle& file, std::span<char> into, int quiet_ms = -1);
/// Writes all of `bytes`, retrying short writes; once a terminating signal
/// has arrived it gives up rather than wait for a slow reader. How many of
/// the bytes went out goes in `went_out`, when given, failure or not.
std::optional<Failure> WriteAll(const FileHandle& file, std::string_view bytes,
                                std::size_t* went_out = nullptr);
/// Closes the file, reporting a failure of the close itself.
std::optional<Failure> Close(FileHandle& file);
/// The line end of the text files the system's own editors write.
std::string_view TextLineEnd();

}  // namespace velmor::os
