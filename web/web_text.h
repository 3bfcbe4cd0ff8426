// What the page's calls share: the slots the script fills, the names of the
// files it offers, and console text in the form a page shows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmor {

/// The slots the page's script writes bytes into before a call.
enum PageSlot : std::size_t { kSheetSlot, kKeySlot, kNameSlot, kRandomSlot, kSlotCount };

/// The name of a sheet's encoded file: ".enc" in place of its extension.
std::string EncodedName(std::string_view sheet_name);
/// The name of an encoded file's decoded text: ".txt" in place of its extension.
std::string DecodedName(std::string_view encoded_name);
/// Console text (code page 437, CR LF line ends) as a page shows it: each
/// line in its UTF-8 screen form, control bytes as glyphs, lines ending in LF.
std::string ScreenLines(std::string_view printed);

}  // namespace velmor
