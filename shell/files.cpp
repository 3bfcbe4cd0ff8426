#include "shell/files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "shell/fatal.h"
#include "shell/line_splitter.h"
#include "shell/os_files.h"

namespace velmor {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

enum class Direction { kFree, kReading, kWriting };

struct Channel {
  Direction direction = Direction::kFree;
  os::FileHandle file;
  std::optional<os::FileIdentity> identity;
  std::vector<char> buffer;
  std::size_t start = 0;  // next unread byte, when reading
  std::size_t end = 0;    // bytes held in the buffer
  bool exhausted = false;
  std::uint64_t written = 0;  // bytes the file holds from whole writes, when writing
  LineSplitter splitter;
};

std::array<Channel, 3> channels;
// Files no channel may write to, such as the key in use.
std::vector<os::FileIdentity> kept_from_writing;

Channel& ChannelAt(int number) {
  if (number < 1 || number >= static_cast<int>(channels.size())) {
    FatalError(Failure::kBadFileNameOrNumber);
  }
  return channels[static_cast<std::size_t>(number)];
}

std::string_view Waiting(const Channel& channel) {
  return {channel.buffer.data() + channel.start, channel.end - channel.start};
}

bool IsForbiddenInName(unsigned char byte) {
  constexpr std::string_view kForbidden = "\"+,:;<=>[]|*?";
  return byte < 0x20 || byte == 0x7F || kForbidden.find(static_cast<char>(byte)) != kForbidden.npos;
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
    // An endless input (a huge file, a device) still lets a signal end the run.
    ActOnPendingSignal();
    const os::ReadResult read = os::ReadSome(channel.file, channel.buffer);
    if (read.interrupted) {
      ActOnPendingSignal();
      continue;
    }
    if (read.failure) FatalError(*read.failure);
    channel.start = 0;
    channel.end = read.count;
    if (read.count == 0) channel.exhausted = true;
  }
}

void Flush(Channel& channel) {
  if (channel.end == 0) return;
  const std::string_view bytes(channel.buffer.data(), channel.end);
  const auto failure = os::WriteAll(channel.file, bytes);
  channel.end = 0;
  if (failure) {
    // The buffer holds whole records, so cutting a file back to what came
    // before it leaves no part of one.
    os::CutBackTo(channel.file, channel.written);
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

}  // namespace

std::optional<Failure> CheckFileName(std::string_view name) {
  if (name.empty()) return Failure::kBadFileNameOrNumber;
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
  channel.buffer.resize(kBufferSize);
  return std::nullopt;
}

void OpenOutput(const std::string& name, int channel_number) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kFree) FatalError(Failure::kFileAlreadyOpen);
  if (auto failure = CheckFileName(name)) FatalError(*failure);
  // Checked before opening, so that no open can refuse or harm a file the
  // program holds or the key, and again after, in case the name changed
  // meaning in between.
  const std::vector<os::FileIdentity> held = os::HeldFileIdentities();
  if (IsHeld(os::IdentityOfPath(name), held, kept_from_writing)) {
    FatalError(Failure::kFileAlreadyOpen);
  }
  os::OpenResult opened = os::OpenForWriting(name);
  if (opened.interrupted) ActOnPendingSignal();
  if (opened.failure) FatalError(*opened.failure);
  const auto identity = os::IdentityOf(opened.file);
  if (IsHeld(identity, held, kept_from_writing)) FatalError(Failure::kFileAlreadyOpen);
  if (auto failure = os::TruncateIfRegular(opened.file)) FatalError(*failure);
  channel.file = std::move(opened.file);
  channel.identity = identity;
  channel.direction = Direction::kWriting;
  channel.buffer.resize(kBufferSize);
}

void KeepFromWriting(const os::FileIdentity& identity) {
  kept_from_writing.push_back(identity);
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
  for (Channel& channel : channels) {
    if (channel.direction == Direction::kWriting && channel.end > 0 &&
        os::WriteAll(channel.file, std::string_view(channel.buffer.data(), channel.end))) {
      os::CutBackTo(channel.file, channel.written);
    }
    (void)os::Close(channel.file);
    Free(channel);
  }
}

bool AtEnd(int channel_number) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kReading) FatalError(Failure::kBadFileNameOrNumber);
  return !Fill(channel);
}

void ReadLine(int channel_number, std::string& line) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kReading) FatalError(Failure::kBadFileNameOrNumber);
  line.clear();
  while (Fill(channel)) {
    std::string_view waiting = Waiting(channel);
    const LineStep step = channel.splitter.Take(waiting, line);
    channel.start = channel.end - waiting.size();
    if (step == LineStep::kTooLong) FatalError(Failure::kIllegalFunctionCall);
    if (step == LineStep::kComplete) return;
  }
  channel.splitter.EndAtLastByte();
}

void WriteText(int channel_number, std::string_view text) {
  Channel& channel = ChannelAt(channel_number);
  if (channel.direction != Direction::kWriting) FatalError(Failure::kBadFileNameOrNumber);
  // A text that fits goes out in one write with the ones before it, so
  // every write ends where a text given here ends.
  if (text.size() > channel.buffer.size() - channel.end) Flush(channel);
  while (!text.empty()) {
    if (channel.end == channel.buffer.size()) Flush(channel);
    const std::size_t room = std::min(text.size(), channel.buffer.size() - channel.end);
    std::copy_n(text.data(), room, channel.buffer.data() + channel.end);
    channel.end += room;
    text.remove_prefix(room);
  }
}

void WriteLineEnd(int channel_number) {
  WriteText(channel_number, "\r\n");
}

}  // namespace velmor
