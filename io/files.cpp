#include "io/files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "io/fatal.h"
#include "platform/os_files.h"
#include "platform/os_process.h"
#include "text/line_splitter.h"
#include "text/stop_marks.h"

namespace velmor {

namespace {

// Large reads and writes keep the system calls few; a file is written in
// pieces of about this size.
constexpr std::size_t kReadSize = std::size_t{1} << 18;
// How long a silent input waits before the screen says that it waits.
constexpr int kQuietMs = 1000;
constexpr std::size_t kWriteSize = std::size_t{1} << 19;
// The line ends are found a block at a time, so a read buffer has a block
// of bytes more than are read into it.
// Every line read in place ends before the bytes read, so those bytes more
// lie after it.
static_assert(kReadableAfterLine <= kMarkBlock);
constexpr std::size_t kNoMarks = static_cast<std::size_t>(-1);

enum class Direction { kFree, kReading, kWriting };

struct Channel {
  Direction direction = Direction::kFree;
  os::FileHandle file;
  std::optional<os::FileIdentity> identity;
  std::vector<char> buffer;
  std::size_t start = 0;  // next unread byte, when reading
  std::size_t end = 0;    // bytes held in the buffer
  bool exhausted = false;
  std::uint64_t read_total = 0;  // bytes read from the file, when reading
  std::uint64_t written = 0;     // bytes the file holds from whole writes, when writing
  std::size_t capacity = 0;      // bytes held before the buffer is written out, when writing
  LineSplitter splitter;
  std::size_t marks_base = kNoMarks;  // where the block of `marks` starts
  std::uint64_t marks = 0;            // its CR, NUL and Ctrl-Z bytes, one bit each
  std::string line;                   // a line that had to be copied out
  std::string record_end;             // what closes each record, when writing
};

// The file channels' state. OpenInput and OpenOutput take a channel and
// CloseFile or CloseAllChannels free it again; LoadCodeTables adds the key
// to `kept_from_writing` at start-up, and nothing takes it out.
struct FilesState {
  std::array<Channel, 3> channels;
  // Files no channel may write to, such as the key in use.
  std::vector<os::FileIdentity> kept_from_writing;
  // Called when a wait for input wakes with nothing read; set at start-up.
  void (*redraw)(bool quiet) = nullptr;
  // Whole records a failed write took out of the output file again; reset
  // when an output is opened, kept after it is closed for the words that follow.
  std::uint64_t records_cut_away = 0;
};
FilesState files;

Channel& ChannelAt(int number) {
  if (number < 1 || number >= static_cast<int>(files.channels.size())) {
    FatalError(Failure::kBadFileNameOrNumber);
  }
  return files.channels[static_cast<std::size_t>(number)];
}

std::string_view Waiting(const Channel& channel) {
  return {channel.buffer.data() + channel.start, channel.end - channel.start};
}

bool IsForbiddenInName(unsigned char byte) {
  constexpr std::string_view kForbidden = "\"+,:;<=>[]|*?";
  return byte < 0x20 || byte == 0x7F || kForbidden.find(static_cast<char>(byte)) != kForbidden.npos;
}

// The first CR, NUL or Ctrl-Z at or after `from`, or the end of the bytes.
std::size_t NextStop(Channel& channel, std::size_t from) {
  std::size_t base = from - from % kMarkBlock;
  if (base != channel.marks_base) {
    channel.marks_base = base;
    channel.marks = StopMarks(channel.buffer.data() + base);
  }
  std::uint64_t marks = channel.marks & (~std::uint64_t{0} << (from - base));
  while (marks == 0) {
    base += kMarkBlock;
    if (base >= channel.end) return channel.end;
    channel.marks_base = base;
    channel.marks = StopMarks(channel.buffer.data() + base);
    marks = channel.marks;
  }
  // Bytes past the end are left from an earlier read.
  return std::min(base + static_cast<std::size_t>(std::countr_zero(marks)), channel.end);
}

// Whether every byte of a regular file has been read.
bool ReadToItsEnd(const Channel& channel) {
  const std::optional<std::uint64_t> size = os::SizeOfRegularFile(channel.file);
  return size && channel.read_total >= *size;
}

// Makes sure a byte of a line is waiting unless the input is over.
bool Fill(Channel& channel) {
  for (;;) {
    std::string_view waiting = Waiting(channel);
    const LineFront front = channel.splitter.Peek(waiting);
    channel.start = channel.end - waiting.size();
    if (front == LineFront::kLine) return true;
    if (front == LineFront::kEnd) channel.exhausted = true;
    if (channel.exhausted) return false;
    // A terminating signal is acted on between buffers, on a line boundary;
    // but a regular file read to its end has no line left to lose, and its
    // last read, which finds the end, cannot wait.
    if (os::PendingSignal() != 0 && !ReadToItsEnd(channel)) ActOnPendingSignal();
    const os::ReadResult read =
        os::ReadSomeAnsweringScreen(channel.file, std::span<char>(channel.buffer.data(), kReadSize),
                                    files.redraw != nullptr ? kQuietMs : -1);
    if (read.interrupted) {
      ActOnPendingSignal();
      continue;
    }
    // Brought back while the input is silent, the job shows where it is.
    if (read.screen_changed || read.quiet) {
      if (files.redraw != nullptr) files.redraw(read.quiet);
      continue;
    }
    if (read.failure) FatalError(*read.failure);
    channel.start = 0;
    channel.end = read.count;
    channel.read_total += read.count;
    channel.marks_base = kNoMarks;
    if (read.count == 0) channel.exhausted = true;
  }
}

// A failed write may have left part of a record in the file. The buffer
// holds whole records, each closed by the channel's record end, so the file
// keeps every record that reached it whole and loses the rest. The records
// of the buffer that do not stay in the file are counted, so that the user
// can be told which is the first one missing. A regular file tells by its
// size what reached it; a pipe or a device holds what the writes took.
void KeepWholeRecords(Channel& channel, std::string_view attempted, std::size_t went_out) {
  const std::string_view record_end = channel.record_end;
  std::size_t kept = 0;
  const std::optional<std::uint64_t> size = os::SizeOfRegularFile(channel.file);
  const std::uint64_t reached_count =
      size ? (*size > channel.written ? *size - channel.written : 0) : went_out;
  if (reached_count > 0 && !record_end.empty()) {
    const std::string_view reached = attempted.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(reached_count, attempted.size())));
    const std::size_t last = reached.rfind(record_end);
    if (last != std::string_view::npos) kept = last + record_end.size();
  }
  os::CutBackTo(channel.file, channel.written + kept);
  if (record_end.empty()) return;
  for (std::size_t at = attempted.find(record_end, kept); at != std::string_view::npos;
       at = attempted.find(record_end, at + record_end.size())) {
    ++files.records_cut_away;
  }
}

void Flush(Channel& channel) {
  if (channel.end == 0) return;
  const std::string_view bytes(channel.buffer.data(), channel.end);
  std::size_t went_out = 0;
  const auto failure = os::WriteAll(channel.file, bytes, &went_out);
  channel.end = 0;
  if (failure) {
    KeepWholeRecords(channel, bytes, went_out);
    ActOnPendingSignal();
    FatalError(*failure);
  }
  channel.written += bytes.size();
}

// Whether `identity` is a file the program already holds, or one that
// `also_refused` names.
bool IsHeld(const std::optional<os::FileIdentity>& identity,
            const std::vector<os::FileIdentity>& held,
            const std::vector<os::FileIdentity>& also_refused = {}) {
  return identity &&
         (std::find(held.begin(), held.end(), *identity) != held.end() ||
          std::find(also_refused.begin(), also_refused.end(), *identity) != also_refused.end());
}

void Free(Channel& channel) {
  channel = Channel{};
}

// Reads the next line of `channel` into `line`, without its line end, by
// way of the splitter: the slow path, for lines that cannot be read in place.
void ReadLine(Channel& channel, std::string& line) {
  line.clear();
  while (Fill(channel)) {
    std::string_view waiting = Waiting(channel);
    const LineStep step = channel.splitter.Take(waiting, line);
    channel.start = channel.end - waiting.size();
    if (step == LineStep::kTooLong) FatalError(Failure::kIllegalFunctionCall, LongLineSite());
    if (step == LineStep::kComplete) return;
  }
  channel.splitter.EndAtLastByte();
}

}  // namespace

std::optional<Failure> CheckFileName(std::string_view name) {
  if (name.empty()) return Failure::kBadFileNameOrNumber;
  // A colon is allowed only in a drive prefix ("C:"), which the rest follows.
  const bool drive_prefix =
      name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (drive_prefix) name.remove_prefix(2);
  if (std::any_of(name.begin(), name.end(),
                  [](char byte) { return IsForbiddenInName(static_cast<unsigned char>(byte)); })) {
    return Failure::kBadFileName;
  }
  return std::nullopt;
}

std::optional<Failure> OpenInput(const std::string& name, int channel_number) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kFree) return Failure::kFileAlreadyOpen;
  if (auto failure = CheckFileName(name)) return failure;
  // A name may lead to a file the program holds (its own output, a standard
  // stream, its signal pipe): reading it would feed the program its own bytes.
  const std::vector<os::FileIdentity> held = os::HeldFileIdentities();
  if (IsHeld(os::IdentityOfPath(name), held)) return Failure::kFileAlreadyOpen;
  os::OpenResult opened = os::OpenForReading(name);
  if (opened.interrupted) ActOnPendingSignal();
  if (opened.failure) return opened.failure;
  const auto identity = os::IdentityOf(opened.file);
  if (IsHeld(identity, held)) return Failure::kFileAlreadyOpen;
  channel.file = std::move(opened.file);
  channel.identity = identity;
  channel.direction = Direction::kReading;
  channel.buffer.resize(kReadSize + kMarkBlock);
  return std::nullopt;
}

void OpenOutput(const std::string& name, int channel_number, std::string_view record_end) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kFree) FatalError(Failure::kFileAlreadyOpen);
  if (auto failure = CheckFileName(name)) FatalError(*failure);
  // Checked before opening, so that no open can refuse or harm a file the
  // program holds or the key, and again after, in case the name changed
  // meaning in between.
  const std::vector<os::FileIdentity> held = os::HeldFileIdentities();
  if (IsHeld(os::IdentityOfPath(name), held, files.kept_from_writing)) {
    FatalError(Failure::kFileAlreadyOpen);
  }
  os::OpenResult opened = os::OpenForWriting(name);
  if (opened.interrupted) ActOnPendingSignal();
  if (opened.failure) FatalError(*opened.failure);
  const auto identity = os::IdentityOf(opened.file);
  if (IsHeld(identity, held, files.kept_from_writing)) FatalError(Failure::kFileAlreadyOpen);
  if (auto failure = os::TruncateIfRegular(opened.file)) FatalError(*failure);
  files.records_cut_away = 0;
  channel.file = std::move(opened.file);
  channel.identity = identity;
  channel.direction = Direction::kWriting;
  channel.capacity = kWriteSize;
  channel.buffer.resize(kWriteSize + kOutputSlack);
  channel.record_end = record_end;
}

void WhenInputWaitWakes(void (*redraw)(bool quiet)) {
  files.redraw = redraw;
}

void KeepFromWriting(const os::FileIdentity& identity) {
  files.kept_from_writing.push_back(identity);
}

void WriteOut(int channel_number) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction == Direction::kWriting) Flush(channel);
}

void CloseFile(int channel_number) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction == Direction::kWriting) {
    Flush(channel);
    const auto failure = os::Close(channel.file);
    Free(channel);
    if (failure) FatalError(*failure);
    return;
  }
  Free(channel);
}

void CloseAllChannels() {
  for (Channel& channel : files.channels) {
    const std::string_view pending(channel.buffer.data(), channel.end);
    std::size_t went_out = 0;
    if (channel.direction == Direction::kWriting && channel.end > 0 &&
        os::WriteAll(channel.file, pending, &went_out)) {
      KeepWholeRecords(channel, pending, went_out);
    }
    (void)os::Close(channel.file);
    Free(channel);
  }
}

std::uint64_t RecordsCutAway() {
  return files.records_cut_away;
}

std::optional<std::uint64_t> InputSize(int channel_number) {
  return os::SizeOfRegularFile(ChannelAt(channel_number).file);
}

std::optional<std::string_view> NextLine(int channel_number) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kReading) FatalError(Failure::kBadFileNameOrNumber);
  if (!Fill(channel)) return std::nullopt;
  // Most lines end at a CR inside the buffer and hold no NUL: they are read
  // in place. Anything else goes the way of ReadLine, through a copy.
  const std::size_t start = channel.start;
  const std::size_t stop = NextStop(channel, start);
  const char* const bytes = channel.buffer.data();
  if (stop < channel.end && stop - start <= kMaxLineLength) {
    if (bytes[stop] == '\x1A') {
      channel.start = stop;  // left for Fill to find
      return std::string_view(bytes + start, stop - start);
    }
    if (bytes[stop] == '\r' && (stop == start || bytes[stop - 1] != '\n')) {
      if (stop + 1 < channel.end) {
        channel.start = stop + 1 + static_cast<std::size_t>(bytes[stop + 1] == '\n');
      } else {
        // The splitter takes a CR at the end of the buffer itself, so that it
        // owes the LF that may start the next one.
        std::string_view line_end(bytes + stop, channel.end - stop);
        std::string nothing;
        (void)channel.splitter.Take(line_end, nothing);
        channel.start = channel.end - line_end.size();
      }
      return std::string_view(bytes + start, stop - start);
    }
  }
  ReadLine(channel, channel.line);
  return channel.line;
}

std::size_t TakeLinesInPlace(int channel_number, std::span<std::string_view> lines) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kReading) FatalError(Failure::kBadFileNameOrNumber);
  if (!Fill(channel)) return 0;
  // Only lines that NextLine would read in place, ending at a CR that has a
  // byte after it in the buffer; anything else is left for NextLine. No read
  // happens once a line is taken, so every view stays valid.
  return TakeLinesInBuffer(channel.buffer.data(), channel.start, channel.end,
                           {channel.marks_base, channel.marks}, lines);
}

char* OutputRoom(int channel_number, std::size_t count) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kWriting) FatalError(Failure::kBadFileNameOrNumber);
  if (channel.capacity - channel.end < count) {
    Flush(channel);
    if (channel.capacity < count) {
      channel.capacity = count;
      channel.buffer.resize(count + kOutputSlack);
    }
  }
  return channel.buffer.data() + channel.end;
}

std::size_t OutputSpace(int channel_number) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kWriting) FatalError(Failure::kBadFileNameOrNumber);
  return channel.capacity - channel.end;
}

void KeepOutput(int channel_number, std::size_t count) {
  Channel& channel = ChannelAt(channel_number);
  channel.end += count;
}

}  // namespace velmor
