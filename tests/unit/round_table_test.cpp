// The round as a CSV table: how its fields are written.
#include "decoder/round_table.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(RoundTable, FieldsAreQuotedOnlyWhenTheyMustBe) {
  EXPECT_EQ(CsvField("plain text; more"), "plain text; more");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\r\nlines"), "\"two\r\nlines\"");
  EXPECT_EQ(CsvField(""), "");
}

}  // namespace
}  // namespace velmor
