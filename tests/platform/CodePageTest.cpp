#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(CodePage, GbkRoundTripsAndReplacesWhatItCannotCarry) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 ok";  // two Chinese characters and ascii
  const std::string gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(gbk, "\xD6\xD0\xCE\xC4 ok");
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");  // no emoji in GBK
  EXPECT_EQ(Utf8ToGbk("a\xFF" "b"), "a?b");
  EXPECT_EQ(GbkToUtf8("a\xD6"), "a\xEF\xBF\xBD");  // cut at the end
}

}  // namespace
}  // namespace platform
