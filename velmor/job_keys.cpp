/*
 * Switches the keys from raw reading to signalling for one job and back, with `on_` telling
 * whether anything is left to undo, so the destructor does nothing after a finished End.
 */
#include "velmor/job_keys.h"

#include "io/fatal.h"
#include "platform/os_process.h"
#include "platform/os_terminal.h"
#include "velmor/input_source.h"

namespace velmor {

JobKeys::JobKeys() : on_(InputIsTerminal() || os::BreakKeyWithoutTerminalInput()) {
  if (!on_) return;
  TakeInterruptAsBreak(true);
  os::LetKeysSignal(true);
}

JobKeys::~JobKeys() {
  if (!on_) return;
  os::LetKeysSignal(false);
  TakeInterruptAsBreak(false);
}

void JobKeys::OutputComplete() {
  complete_ = true;
  if (on_) os::LetStopKeysSignal();
  os::ForgetInterrupt();
}

void JobKeys::End() {
  // An interrupt from outside once the output was complete is dropped too.
  if (complete_) os::ForgetInterrupt();
  if (!on_) return;
  os::LetKeysSignal(false);
  // Comes before the next call, while an interrupt still counts as a break.
  ActOnPendingSignal();
  TakeInterruptAsBreak(false);
  on_ = false;
}

}  // namespace velmor
