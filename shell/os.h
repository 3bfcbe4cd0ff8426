// The operating system as Velmor needs it: files, standard streams, the
// terminal mode, the clock and signals. The only header whose implementation
// includes POSIX headers; nothing here exposes a POSIX type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/failure.h"

namespace velmor::os {

/// An open file descriptor that closes itself; move-only.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
  FileHandle(FileHandle&& other) noexcept : descriptor_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  /// Whether a descriptor is held.
  bool IsOpen() const { return descriptor_ >= 0; }
  /// The raw descriptor, for the functions below.
  int Descriptor() const { return descriptor_; }
  /// Gives the descriptor up without closing it.
  int Release();

 private:
  int descriptor_ = -1;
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

/// Opens an existing file for reading; a directory is refused.
OpenResult OpenForReading(const std::string& path);
/// Opens a file for writing, creating it with mode 0666 less the umask; keeps
/// its content so the caller can check its identity before truncating.
OpenResult OpenForWriting(const std::string& path);
/// Creates a file that must not exist yet, with the given permission bits.
OpenResult CreateNewFile(const std::string& path, unsigned mode);
/// Creates a private temporary file beside `near_path`; its name goes in `name`.
OpenResult CreateTemporaryBeside(const std::string& near_path, std::string& name);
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

/// Bytes read, or the failure; zero bytes and no failure is the end of the file.
struct ReadResult {
  std::size_t count = 0;
  std::optional<Failure> failure;
};

/// Reads what is available, up to the size of `into`.
ReadResult ReadSome(const FileHandle& file, std::span<char> into);
/// Writes all of `bytes`, retrying short writes.
std::optional<Failure> WriteAll(const FileHandle& file, std::string_view bytes);
/// Closes the file, reporting a failure of the close itself.
std::optional<Failure> Close(FileHandle& file);

/// Whether standard input is a terminal.
bool StandardInputIsTerminal();
/// Whether standard output is a terminal.
bool StandardOutputIsTerminal();
/// The column count of the terminal the line editor draws on, or 80.
int ScreenColumns();
/// Writes bytes to standard output; failures are reported, not retried.
std::optional<Failure> WriteStandardOutput(std::string_view bytes);
/// Writes bytes to the terminal the user types on (standard output when that
/// is the terminal, else the controlling terminal).
void WriteScreen(std::string_view bytes);
/// Writes a line to standard error.
void WriteStandardError(std::string_view bytes);

/// What `ReadInputByte` gives besides a byte value 0 to 255.
inline constexpr int kInputEnd = -1;
inline constexpr int kInputTimeout = -2;

/// The next byte of standard input; waits at most `timeout_ms` (forever when
/// negative) without using the processor.
int ReadInputByte(int timeout_ms);
/// Drops every byte typed but not yet read.
void DiscardTypedInput();

/// Puts the terminal on standard input in raw mode for the rest of the run;
/// the saved settings come back at every way out.
void EnterRawMode();
/// Puts back the terminal settings saved by `EnterRawMode`; harmless when
/// raw mode is off.
void RestoreTerminal();
/// Whether the user's locale encodes characters as UTF-8.
bool LocaleIsUtf8();

/// A seed from the time of day, at sub-second resolution.
std::uint64_t ClockSeed();
/// Fills `into` from the system's secure random source.
bool SecureRandomBytes(std::span<unsigned char> into);
/// Sleeps without using the processor.
void SleepMilliseconds(int milliseconds);

/// Arranges for SIGTERM, SIGHUP and SIGQUIT to end the run through
/// `on_terminate` at the next safe point, and for crashes to restore the
/// terminal before the default action.
void InstallSignalHandlers(void (*on_terminate)());
/// Ends the run now if a terminating signal has arrived; called at safe points.
void ActOnPendingSignal();

/// Ends the process with `status` after the standard library's exit handlers.
[[noreturn]] void ExitProcess(int status);

}  // namespace velmor::os
