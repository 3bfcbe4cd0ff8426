/*
 * Checks that system error numbers, turned into a Failure and then into its message, give the text
 * a user reads, with several numbers sharing one text.
 */
#include "platform/os_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "text/messages.h"

namespace velmor {
namespace {

TEST(FailureOfSystemError, EachErrorReadsAsItsMessage) {
  struct Case {
    int error_number;
    std::string_view message;
  };
  // An exceeded quota or file size reads as a full disk. EINVAL and 0 stand for numbers without a
  // message of their own.
  const Case cases[] = {
      {ENOENT, "File not found"},
      {ENOTDIR, "Path not found"},
      {ELOOP, "Path not found"},
      {EACCES, "Permission denied"},
      {EPERM, "Permission denied"},
      {EROFS, "Permission denied"},
      {EISDIR, "Path/File access error"},
      {EBUSY, "Path/File access error"},
      {EEXIST, "Path/File access error"},
      {ENOSPC, "Disk full"},
      {EDQUOT, "Disk full"},
      {EFBIG, "Disk full"},
      {EIO, "Device I/O error"},
      {EMFILE, "Too many files"},
      {ENFILE, "Too many files"},
      {ENAMETOOLONG, "Bad file name"},
      {ENXIO, "Device unavailable"},
      {ENODEV, "Device unavailable"},
      {ENOMEM, "Out of memory"},
      {EPIPE, "Device fault"},
      {EINVAL, "Unprintable error"},
      {0, "Unprintable error"},
  };
  for (const Case& c : cases) {
    // The number is added to a failure because the message alone would not tell which of several
    // cases went wrong.
    EXPECT_EQ(MessageOf(os::FailureOfSystemError(c.error_number)), c.message) << c.error_number;
  }
}

}  // namespace
}  // namespace velmor
