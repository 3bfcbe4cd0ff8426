// Text in the terminal's own character set (file names, typed words) made
// safe to show: nothing in it can drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

/// `bytes` as a terminal may show them: in a UTF-8 locale each well-formed
/// character stays and every control character (C0, DEL and C1), like every
/// byte of a broken sequence, becomes "?"; in an 8-bit locale the control
/// bytes, 0x80 to 0x9F included, become "?".
std::string ScreenSafeText(std::string_view bytes, bool utf8);
/// Writes `line` and a line end to standard error: on a terminal in its
/// safe screen form, redirected byte for byte.
void WriteMessageLine(std::string_view line);

}  // namespace velmor
