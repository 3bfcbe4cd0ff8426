/*
 * Looks up a failure's fixed wording by using its numeric value as an index into one table.
 */
#include "text/messages.h"

#include <array>
#include <cstddef>

namespace velmor {

namespace {

// Entries stand in the order of Failure's values; the last must stay last, as it doubles as the
// fallback.
constexpr std::array<std::string_view, 22> kMessages = {
    "Illegal function call",  "Overflow",
    "Out of memory",          "Type mismatch",
    "Out of string space",    "Bad file name or number",
    "File not found",         "File already open",
    "Device I/O error",       "Disk full",
    "Input past end of file", "Bad file name",
    "Too many files",         "Device unavailable",
    "Permission denied",      "Disk not ready",
    "Disk-media error",       "Path/File access error",
    "Path not found",         "Device fault",
    "Out of stack space",     "Unprintable error",
};

}  // namespace

std::string_view MessageOf(Failure failure) {
  const auto index = static_cast<std::size_t>(failure);
  // Indexes 0 to 21 pick their own entry; 22 or more gives "Unprintable error".
  return index < kMessages.size() ? kMessages[index] : kMessages.back();
}

}  // namespace velmor
