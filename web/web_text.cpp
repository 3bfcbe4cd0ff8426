/*
 * Builds output file names by swapping extensions, and rewrites console output line by line for
 * display on a page.
 */
#include "web/web_text.h"

#include "text/console.h"
#include "text/screen_text.h"

namespace velmor {

namespace {

// `name` with `extension` in place of its own; a leading dot starts no extension.
std::string WithExtension(std::string_view name, std::string_view extension) {
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.b.txt" gives "a.b", while ".txt" stays whole.
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  // Only an empty name leaves an empty stem, so "" becomes "sheet.enc" or "sheet.txt".
  return std::string(stem.empty() ? "sheet" : stem) + std::string(extension);
}

}  // namespace

std::string EncodedName(std::string_view sheet_name) {
  return WithExtension(sheet_name, ".enc");
}

std::string DecodedName(std::string_view encoded_name) {
  return WithExtension(encoded_name, ".txt");
}

std::string ScreenLines(std::string_view printed) {
  std::string shown;
  while (!printed.empty()) {
    const std::size_t end = printed.find(kConsoleLineEnd);
    shown += RenderForScreen(printed.substr(0, end), true);
    // An unterminated last line gains no '\n'; going on would overflow the npos sum below.
    if (end == std::string_view::npos) break;
    shown += '\n';
    printed.remove_prefix(end + kConsoleLineEnd.size());
  }
  return shown;
}

}  // namespace velmor
