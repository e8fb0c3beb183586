// Parsing of the machine options that have a syntax of their own.
#include <gtest/gtest.h>

#include "host/options.h"

namespace {

TEST(KeyList, ParsesSecondsAndHexScanCodes) {
  std::string error;
  const auto keys = host::parse_key_list("5:01,5.05:81,0:1c", error);
  ASSERT_TRUE(keys) << error;
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ((*keys)[1].at_ps, pc::seconds_to_ps(5.05));
  EXPECT_EQ((*keys)[1].scancode, 0x81);
  EXPECT_EQ((*keys)[2].scancode, 0x1C);
  for (const char* bad : {"5", "5:", ":01", "-1:01", "5:100", "5:0g", "5:01,"}) EXPECT_FALSE(host::parse_key_list(bad, error)) << bad;
}

}  // namespace
