/*
 * Checks the progress line as exact text for given byte counts, seconds and room, the last of
 * which decides between a bar and a percentage.
 */
#include "velmor/progress.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(ProgressText, BytesOfTheSizeABarAndTheRate) {
  EXPECT_EQ(ProgressText(2'500'000, 10'000'000, 2.0, 79),
            "2.5 MB of 10.0 MB [#######.......................] 1.2 MB/s");
  EXPECT_EQ(ProgressText(1500, std::nullopt, 1.0, 79), "1.5 kB read, 1.5 kB/s");
  // The words and brackets take 22 of the 39 columns, which leaves 17 cells for the bar.
  EXPECT_EQ(ProgressText(10, 10, 1.0, 39), "10 B of 10 B [#################] 10 B/s");
  EXPECT_EQ(ProgressText(2'500'000, 10'000'000, 2.0, 39).size(), 39u) << "fits the row";
}

TEST(ProgressText, BelowFortyColumnsThePercentageAndTheSizeRead) {
  // 1.7 of 300 is 0.57 percent, shown as 0 and padded to three places.
  EXPECT_EQ(ProgressText(1'700'000, 300'000'000, 1.0, 28), "  0%, 1.7 MB read");
  EXPECT_EQ(ProgressText(150'000'000, 300'000'000, 1.0, 38), " 50%, 150.0 MB read");
  EXPECT_EQ(ProgressText(1500, std::nullopt, 1.0, 28), "1.5 kB read");
  EXPECT_EQ(ProgressText(300'000'000, 300'000'000, 1.0, 12), "100%, 300.0 ") << "cut to fit";
}

TEST(ProgressText, SilentInputIsSaidInPlaceOfTheRate) {
  EXPECT_EQ(ProgressText(1500, std::nullopt, 9.0, 79, true), "1.5 kB read, waiting for input");
  EXPECT_EQ(ProgressText(5, 10, 9.0, 50, true),
            "5 B of 10 B [#########.........] waiting for input");
  EXPECT_EQ(ProgressText(5, 10, 9.0, 30, true), " 50%, 5 B read, waiting");
}

}  // namespace
}  // namespace velmor
