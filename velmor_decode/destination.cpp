#include "velmor_decode/destination.h"

#include "text/console.h"
#include "text/messages.h"
#include "text/screen_text.h"
#include "velmor_decode/stop.h"

namespace velmor {

namespace {

constexpr std::string_view kDangling =
    "is a symbolic link that leads to no file; name the file itself";

// Stops if `identity` may not be written; a terminal that is also the
// input may be.
void RefuseIfUntouchable(const std::string& label, const std::optional<os::FileIdentity>& identity,
                         const Untouchable& untouchable, bool terminal = false) {
  if (!identity) return;
  const std::string already_open(MessageOf(Failure::kFileAlreadyOpen));
  if (identity == untouchable.tables) {
    StopWith(label, already_open + ": it is the table file in use, and a key is never overwritten");
  }
  if (identity == untouchable.input && !terminal) {
    StopWith(label, already_open + ": it is the encoded file being read");
  }
}

// Which standard stream of the program (0, 1 or 2) leads to `identity`, or -1.
int StandardStreamOf(const std::optional<os::FileIdentity>& identity) {
  for (const int stream : {1, 2, 0}) {
    if (identity && os::IdentityOf(os::DuplicateStandardStream(stream)) == identity) return stream;
  }
  return -1;
}

}  // namespace

void OpenStandardOutput(Destination& destination, const Untouchable& untouchable, bool closed) {
  destination.label = "standard output";
  if (closed) StopWith(destination.label, MessageOf(Failure::kBadFileNameOrNumber));
  destination.file = os::DuplicateStandardStream(1);
  // `velmor-decode x.enc >> x.enc` would feed the text back to itself.
  RefuseIfUntouchable(destination.label, os::IdentityOf(destination.file), untouchable,
                      os::IsTerminal(destination.file));
}

void OpenNamedOutput(const std::string& name, const Untouchable& untouchable,
                     Destination& destination) {
  destination.label = ShownName(name);
  const std::string& label = destination.label;
  os::OutputTarget& target = destination.target;
  if (auto failure = os::LookUpOutput(name, target)) StopWith(label, MessageOf(*failure));
  switch (target.kind) {
    case os::FileKind::kSymbolicLink:
      StopWith(label, kDangling);
    case os::FileKind::kDirectory:
      StopWith(label, MessageOf(Failure::kPathFileAccessError));
    case os::FileKind::kOther:
      StopWith(label, "is neither a regular file, a character device nor a FIFO");
    default:
      break;
  }
  // Named, even a terminal that is the input is refused: the text would be
  // written among the groups still being typed.
  RefuseIfUntouchable(label, target.identity, untouchable);
  RefuseIfUntouchable(label, target.terminal, untouchable);
  const int stream = StandardStreamOf(target.identity);
  // The program's own output or error (/dev/stdout, /proc/self/fd/2) is
  // written where it stands, so that text around it in a log stays.
  if (stream == 1 || stream == 2) {
    destination.file = os::DuplicateStandardStream(stream);
    return;
  }
  if (stream == 0 && target.kind == os::FileKind::kRegular) {
    StopWith(label, std::string(MessageOf(Failure::kFileAlreadyOpen)) +
                        ": a standard stream of the program leads to it");
  }
  if (target.kind == os::FileKind::kCharacterDevice || target.kind == os::FileKind::kFifo) {
    // Renaming over a device or a FIFO would replace the node itself.
    os::OpenResult opened = os::OpenFoundForWriting(target);
    if (opened.interrupted) StopForSignal();
    if (opened.failure) StopWith(label, MessageOf(*opened.failure));
    destination.file = std::move(opened.file);
    return;
  }
  os::OpenResult created = os::CreateReplacement(target);
  if (created.failure) StopWith(label, MessageOf(*created.failure));
  destination.file = std::move(created.file);
  destination.replaces = true;
}

void WriteToDestination(Destination& destination, std::string_view text) {
  if (auto failure = os::WriteAll(destination.file, text)) {
    // A reader that took nothing while a signal came is no failure of its own.
    StopIfSignalled();
    StopWith(destination.label, MessageOf(*failure));
  }
}

void FinishDestination(Destination& destination) {
  // Private while it is written; the final mode only as it takes the name.
  if (destination.replaces) {
    if (auto failure = os::GiveFinalPermissions(destination.target, destination.file)) {
      StopWith(destination.label, MessageOf(*failure));
    }
  }
  if (auto failure = os::Close(destination.file)) {
    StopIfSignalled();
    StopWith(destination.label, MessageOf(*failure));
  }
  if (!destination.replaces) return;
  StopIfSignalled();
  if (auto failure = os::PutReplacementInPlace(destination.target)) {
    StopWith(destination.label, MessageOf(*failure));
  }
}

}  // namespace velmor
