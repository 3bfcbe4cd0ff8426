// File channels: the numbered input and output files of a job, read line by
// line and written through a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/os_files.h"
#include "text/line_splitter.h"

namespace velmor {

/// The channel of the team sheet being read.
inline constexpr int kInputChannel = 1;
/// The channel of the encoded file being written.
inline constexpr int kOutputChannel = 2;

/// Why a name cannot be a file name here, if it cannot.
std::optional<Failure> CheckFileName(std::string_view name);
/// Opens an existing file for reading on `channel`; gives the failure, which
/// the caller decides whether to trap (a file the program holds open is
/// "File already open").
std::optional<Failure> OpenInput(const std::string& name, int channel);
/// Creates or empties a file for writing on `channel`; a failure is fatal,
/// including a name that leads to a file the program holds open or keeps
/// from writing. When a write fails, the file is cut back to the last
/// `record_end` that reached it (to the last whole write without one).
void OpenOutput(const std::string& name, int channel, std::string_view record_end);
/// What to call when a wait for a slow input wakes with nothing read, so
/// that the screen shows where the job is (its progress line): cut short by
/// a continue or a resize, or (`quiet`) after a second of silence.
void WhenInputWaitWakes(void (*redraw)(bool quiet));
/// Refuses `identity` to every output opened from now on (the key in use).
void KeepFromWriting(const os::FileIdentity& identity);
/// Writes out what the buffer of `channel` holds, so that the file has
/// every record written to it; a failure is fatal.
void WriteOut(int channel);
/// Writes out and closes the file on `channel`; a free channel is left alone.
void CloseFile(int channel);
/// Closes every open channel, writing out what it can and ignoring failures.
void CloseAllChannels();
/// How many whole records, each closed by its end-of-line group, a failed
/// write took out of the last output file opened, so that it holds that
/// many fewer than were written to it.
std::uint64_t RecordsCutAway();

/// The length of the file open on `channel`, when it is a regular file.
std::optional<std::uint64_t> InputSize(int channel);
/// The next line of `channel` without its line end, or nothing once the
/// input is over; the view lasts until the channel is read again.
std::optional<std::string_view> NextLine(int channel);
/// Takes from `channel` the lines that follow one another in its buffer and
/// can be read in place, at most `lines.size()`, and gives how many it put in
/// `lines`; none when the next line needs `NextLine`. The views last until
/// the channel is read again.
std::size_t TakeLinesInPlace(int channel, std::span<std::string_view> lines);
/// How many bytes past the room `OutputRoom` gives may be written over; they
/// are never written out.
inline constexpr std::size_t kOutputSlack = 128;
/// Room for `count` bytes at the end of `channel`'s buffer, writing the
/// buffer out first when it lacks them; `KeepOutput` says how many were used.
char* OutputRoom(int channel, std::size_t count);
/// How many bytes `channel`'s buffer takes before it must be written out.
std::size_t OutputSpace(int channel);
/// Keeps the first `count` bytes of the room `OutputRoom` gave.
void KeepOutput(int channel, std::size_t count);

}  // namespace velmor
