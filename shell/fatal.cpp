#include "shell/fatal.h"

#include <cstdio>
#include <utility>

#include "platform/os_process.h"

namespace velmor {

namespace {

// How a pending signal ends the run: the job's keys turn `interrupt_breaks`
// on while a job runs on a terminal, and off again as it ends.
struct EndingState {
  bool interrupt_breaks = false;  // whether an interrupt now means the break key
};
EndingState ending;

// The four-digit, colon, four-digit code location of a failure site.
std::string CodeLocation(std::string_view file, std::uint_least32_t line) {
  // The hash of the file's own name (not of where it was built) and the line
  // number tell two failure sites apart.
  std::uint16_t file_hash = 0x811C;
  for (const char byte : file.substr(file.rfind('/') + 1)) {
    file_hash =
        static_cast<std::uint16_t>((file_hash ^ static_cast<unsigned char>(byte)) * 0x0193u);
  }
  char text[10];
  (void)std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(file_hash),
                      static_cast<unsigned>(line & 0xFFFFu));
  return text;
}

}  // namespace

void FatalError(Failure failure, SourceSite where) {
  throw ProgramEnd{
      ProgramEnd::Kind::kFailure, {}, failure, CodeLocation(where.file_name(), where.line()), 0};
}

void RefuseValue(Failure failure, SourceSite where) {
  throw RefusedValue{failure, CodeLocation(where.file_name(), where.line())};
}

ProgramEnd EndForRefusedValue(const RefusedValue& refused) {
  return ProgramEnd{ProgramEnd::Kind::kFailure, {}, refused.failure, refused.location, 0};
}

ProgramEnd OutOfMemoryEnd(SourceSite where) {
  return ProgramEnd{ProgramEnd::Kind::kFailure,
                    {},
                    Failure::kOutOfMemory,
                    CodeLocation(where.file_name(), where.line()),
                    0};
}

void RefuseStart(std::string refusal) {
  throw ProgramEnd{
      ProgramEnd::Kind::kStartRefused, std::move(refusal), Failure::kUnprintable, {}, 0};
}

void BreakProgram() {
  throw ProgramEnd{ProgramEnd::Kind::kBreak, {}, Failure::kUnprintable, {}, 0};
}

void EndBySignal(int signal_number) {
  throw ProgramEnd{ProgramEnd::Kind::kSignal, {}, Failure::kUnprintable, {}, signal_number};
}

void ActOnPendingSignal() {
  const int signal_number = os::PendingSignal();
  if (signal_number == 0) return;
  // The interrupt stays noted until the job's files are closed, so that a
  // write to a reader that takes nothing gives up as it does for a signal.
  if (signal_number == os::kInterruptSignal && ending.interrupt_breaks) BreakProgram();
  EndBySignal(signal_number);
}

void TakeInterruptAsBreak(bool on) {
  ending.interrupt_breaks = on;
}

std::string FatalReportText(Failure failure, std::string_view location) {
  std::string text(MessageOf(failure));
  text += " in line No line number in module VELMOR   at address ";
  text += location;
  return text;
}

}  // namespace velmor
