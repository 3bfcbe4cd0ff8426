#include "io/fatal.h"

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

}  // namespace

void FatalError(Failure failure, SourceSite where) {
  throw ProgramEnd{ProgramEnd::Kind::kFailure, {}, failure, CodeLocation(where), 0};
}

ProgramEnd EndForRefusedValue(const RefusedValue& refused) {
  return ProgramEnd{ProgramEnd::Kind::kFailure, {}, refused.failure, refused.location, 0};
}

ProgramEnd OutOfMemoryEnd(SourceSite where) {
  return ProgramEnd{ProgramEnd::Kind::kFailure, {}, Failure::kOutOfMemory, CodeLocation(where), 0};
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

}  // namespace velmor
