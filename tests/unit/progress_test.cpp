#include "velmor/progress.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(ProgressText, BytesOfTheSizeABarAndTheRate) {
  EXPECT_EQ(ProgressText(2'500'000, 10'000'000, 2.0, 79),
            "2.5 MB of 10.0 MB [#######.......................] 1.2 MB/s");
  EXPECT_EQ(ProgressText(1500, std::nullopt, 1.0, 79), "1.5 kB read, 1.5 kB/s");
  EXPECT_EQ(ProgressText(10, 10, 1.0, 30), "10 B of 10 B [########] 10 B/s");
  EXPECT_EQ(ProgressText(2'500'000, 10'000'000, 2.0, 20).size(), 20u) << "fits the row";
}

}  // namespace
}  // namespace velmor
