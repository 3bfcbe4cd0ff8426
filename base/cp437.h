// Code page 437, the character set of every text Velmor prints.
#pragma once

#include <string_view>

namespace velmor {

/// The UTF-8 form of the glyph code page 437 shows for `byte`, control bytes
/// included (byte 1 is a smiling face, byte 0x8A is è); byte 0 is a blank.
std::string_view Cp437Glyph(unsigned char byte);

}  // namespace velmor
