#include <gtest/gtest.h>

#include "shell/text_io.h"

namespace velmor {
namespace {

TEST(NumberText, HasSignPosition) { EXPECT_EQ(NumberText(5), " 5"); }

}  // namespace
}  // namespace velmor
