// Where the user's answers and keys come from: the terminal, through the
// line editor and the key decoder, or a redirected standard input, read
// byte by byte. Which of the two it is is decided once, at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmor/keys.h"

namespace velmor {

/// Looks at standard input once and, when it is a terminal, puts it in raw
/// mode; after StartConsole, since echoed answers and the line editor's
/// answers go to the console.
void StartInput();
/// Whether standard input is a terminal, as found at start-up.
bool InputIsTerminal();
/// Reads one typed line after `prompt` has been written to the console; a
/// break key writes "*Break*" and ends the run. The first read of a
/// redirected input drops a UTF-8 byte order mark and refuses a UTF-16 one.
/// On a terminal the line starts as `offered`, to be confirmed or edited.
std::string ReadTypedLine(std::string_view prompt, std::string_view offered = {});
/// The next key, waiting without using the processor; nothing once
/// the input is over (Ctrl-D on a terminal). After a stop and a resume the
/// terminal shows `question` again.
std::optional<Key> NextKey(std::string_view question);
/// Lets a line end that directly follows the key just read belong to it,
/// so a script may give that key a line of its own and a person may press
/// Enter after it.
void SkipLineEndAfterKey();
/// The pause before the program ends on a terminal: a moment to read, typed
/// keys dropped, then one key awaited; false when a terminating signal cut
/// it short. After a stop and a resume the terminal shows `pause` again.
bool AwaitAnyKey(std::string_view pause);

}  // namespace velmor
