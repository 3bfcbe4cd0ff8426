// What the POSIX implementations of the OS interfaces share among
// themselves; included by no file outside them.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/os_files.h"

namespace velmor::os::posix {

/// The kind of file a stat mode names.
FileKind KindOfMode(unsigned mode);
/// The umask in force, read without changing it for long.
unsigned CurrentUmask();
/// The device and inode of a file looked at.
FileIdentity IdentityOfStat(const struct stat& info);
/// Opens `path` with `flags` (close-on-exec, no controlling terminal) and
/// `mode`; a wait in open that a terminating signal ends is `interrupted`.
OpenResult OpenWith(const std::string& path, int flags, unsigned mode);
/// Writes all of `bytes` to `descriptor`, retrying short and interrupted
/// writes; the error number when it cannot. How many bytes went out goes
/// in `went_out`, when given.
std::optional<int> WriteDescriptor(int descriptor, std::string_view bytes,
                                   std::size_t* went_out = nullptr);
/// The message a failed write reports for `error_number` (0: nothing written).
Failure WriteFailureOf(int error_number);
/// The read end of the pipe that a signal handler writes a byte to, or -1.
int SignalWakeDescriptor();
/// Notes the temporary file `name` in the folder `folder`, which holds the
/// file `identity`, for a crash to remove while it still holds that file; a
/// name too long to note is not noted.
void NoteTemporaryFile(int folder, std::string_view name, const FileIdentity& identity);
/// What `leaf` names in `folder` now, without following a link.
std::optional<FileIdentity> IdentityInFolder(const FileHandle& folder, const std::string& leaf);
/// Forgets the temporary file noted, once it is placed or removed.
void ForgetTemporaryFile();
/// Puts back the saved terminal settings; safe inside a signal handler.
void RestoreTerminalFromSignal();
/// The read end of the pipe that resizes and resumes are noted in, or -1.
int ScreenChangeDescriptor();
/// Empties that pipe; whether a resize was among the changes.
bool TakeResize();
/// Where the program stands after a continue it has not answered yet.
enum class ContinueState { kNone, kInBackground, kAnswered };
/// Answers a continue once the program is in the foreground: the wanted
/// mode taken again, and the caller draws the screen afresh (kAnswered).
ContinueState AnswerContinue();
/// Stops the program, by SIGTTIN to read (`to_read`) or SIGTTOU to write,
/// while it runs in the background of the terminal it takes keys from, so
/// that it draws nothing over the shell's and the shell says that it waits
/// for the terminal; a terminating signal ends the wait.
void AwaitForeground(bool to_read = false);
/// Whether the program has put raw mode on the terminal.
bool RawModeIsOn();
/// The descriptor of the terminal the program draws on, or -1.
int ScreenDescriptor();

}  // namespace velmor::os::posix
