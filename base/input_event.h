// What waiting on the terminal gives, from the platform's one read of a byte
// up to the keys the line editor takes.
#pragma once

namespace velmor {

/// Something typed (a key; from the platform, one byte of one), a resize, a
/// resume after a stop, or the input's end; and, for a wait with a limit or
/// one a terminating signal cut short, nothing typed.
enum class InputEvent { kKey, kResized, kResumed, kEnded, kTimedOut, kSignalled };

}  // namespace velmor
