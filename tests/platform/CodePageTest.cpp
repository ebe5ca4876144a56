/*
 * Tests the UTF-8 and GBK conversions in two forms. The plain forms replace what they cannot
 * carry: '?' when encoding to GBK and the replacement character when decoding. The checked forms
 * refuse instead, with kErrorNoUnicodeTranslation. A table of cases drives the checked decoders
 * through cut lead bytes, unmapped bytes and pairs, and malformed UTF-8.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include "platform/error_numbers.h"

namespace platform {
namespace {

TEST(CodePage, GbkRoundTripsAndReplacesWhatItCannotCarry) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87 ok";  // two Chinese characters and ascii
  const std::string gbk = Utf8ToGbk(utf8);
  EXPECT_EQ(gbk, "\xD6\xD0\xCE\xC4 ok");
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
  // The four-byte sequence becomes a single '?', so replacement is per character, not per byte.
  EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");  // no emoji in GBK
  EXPECT_EQ(Utf8ToGbk("a\xFF" "b"), "a?b");
  // A lead byte with no trail byte at the end still yields one replacement character rather than
  // being dropped.
  EXPECT_EQ(GbkToUtf8("a\xD6"), "a\xEF\xBF\xBD");  // cut at the end
}

// Names from outside: a byte sequence that does not map is refused, never replaced.
TEST(CodePage, CheckedDecodesRefuseWhatDoesNotMap) {
  struct Case {
    const char* what;
    std::string bytes;
    bool gbk;
    const char* want;  // null: refused
  };
  const Case cases[] = {
      {"gbk ascii and chinese", "dir/\xD6\xD0\xCE\xC4.txt", true, "dir/\xE4\xB8\xAD\xE6\x96\x87.txt"},
      {"gbk lead byte cut at the end", "a\xD6", true, nullptr},
      {"gbk unmapped single byte", "a\xFF" "b", true, nullptr},
      {"gbk unmapped pair", "a\x81\x20", true, nullptr},
      {"utf-8 well formed", "\xE4\xB8\xAD/\xF0\x9F\x98\x80", false, "\xE4\xB8\xAD/\xF0\x9F\x98\x80"},
      {"utf-8 lone continuation", "a\x80", false, nullptr},
      {"utf-8 overlong slash", "a\xC0\xAF", false, nullptr},
      {"utf-8 overlong three bytes", "\xE0\x80\xAF", false, nullptr},
      {"utf-8 surrogate", "\xED\xA0\x80", false, nullptr},
      {"utf-8 past U+10FFFF", "\xF4\x90\x80\x80", false, nullptr},
      {"utf-8 cut at the end", "\xE4\xB8", false, nullptr},
      {"utf-8 gbk bytes", "\xD6\xD0", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The gbk flag picks the decoder, and SCOPED_TRACE names the case in any failure message.
    Result<std::string> got = c.gbk ? GbkToUtf8Checked(c.bytes) : Utf8Checked(c.bytes);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.ok());
      EXPECT_EQ(got.status().code(), kErrorNoUnicodeTranslation);
    } else {
      // ASSERT rather than EXPECT, so *got is never read from an error result.
      ASSERT_TRUE(got.ok()) << got.status().message();
      EXPECT_EQ(*got, c.want);
    }
  }
  // The plain decoder replaces the same byte the checked one refused, and decoding carries on to
  // the following 'b'.
  EXPECT_EQ(GbkToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");  // the voice client's form still replaces
}

}  // namespace
}  // namespace platform
