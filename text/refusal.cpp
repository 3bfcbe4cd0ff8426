#include "text/refusal.h"

#include <cstdio>

#include "text/line_splitter.h"
#include "text/messages.h"
#include "text/screen_text.h"

namespace velmor {

void RefuseValue(Failure failure, SourceSite where) {
  throw RefusedValue{failure, CodeLocation(where)};
}

std::string CodeLocation(SourceSite where) {
  const std::string_view file = where.file_name();
  const std::uint_least32_t line = where.line();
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

std::string FatalReportText(Failure failure, std::string_view location) {
  std::string text(MessageOf(failure));
  text += kFatalReportMiddle;
  text += location;
  return text;
}

std::string LineOfFile(bool no_check, std::uint64_t number, std::string_view input) {
  return std::string(no_check ? "line " : "record ") + std::to_string(number) + " of " +
         ShownName(input);
}

std::string LongLineWords(std::string_view line_of_file) {
  return std::string(line_of_file) + " is longer than " + std::to_string(kMaxLineLength) + " bytes";
}

std::string RefusedLineWords(std::string_view line_of_file, std::string_view line, bool utf8) {
  // The part of a long line that fits on a row beside the words.
  constexpr std::size_t kLongestQuotedLine = 60;
  std::string quoted = QuoteForScreen(line.substr(0, kLongestQuotedLine), utf8);
  if (line.size() > kLongestQuotedLine) quoted += "...";
  return std::string(line_of_file) + " held the value that was refused: " + quoted;
}

}  // namespace velmor
