#include "text/refusal.h"

#include <cstdio>

#include "text/messages.h"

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
  text += " in line No line number in module VELMOR   at address ";
  text += location;
  return text;
}

}  // namespace velmor
