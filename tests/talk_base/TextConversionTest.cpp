/*
 * Checks the UTF-8, UTF-16 and UTF-32 converters against case tables. Malformed UTF-8 and unpaired
 * surrogates become U+FFFD, and null inputs either leave outputs as they were or give null. The
 * fixed-buffer forms return the size needed or written and terminate their output.
 */
#include "talk_base/base/text_conversion.h"

#include <gtest/gtest.h>

namespace talk_base {
namespace {

TEST(TextConversion, Utf8ToUtf16GivesDefinedResultsForEveryInput) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  };
  // Per the table, each ill-formed byte of an overlong form or an encoded surrogate gives its own
  // U+FFFD. A sequence cut short, by the next ASCII byte or by the end of input, gives only one.
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"astral", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"embedded nul kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"cut sequence then ascii", "\xE2\x82" "A", u"\uFFFDA"},
      {"cut at the end", "x\xE4\xB8", u"x\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(TextConversion, Utf16ToUtf8ReplacesLoneSurrogates) {
  struct Case {
    const char* what;
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high at end", std::u16string(u"a") + char16_t(0xD800), "a\xEF\xBF\xBD"},
      {"lone low", std::u16string(1, char16_t(0xDC00)) + u"b", "\xEF\xBF\xBD" "b"},
      {"high then non-low", std::u16string{char16_t(0xD83D), u'c'}, "\xEF\xBF\xBD" "c"},
      {"two byte form", u"\u00E9", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(c.utf16)), c.utf8);
    // The view form and the pointer-plus-length form must agree on every case.
    EXPECT_EQ(Utf16ToUtf8(c.utf16.data(), c.utf16.size()), c.utf8);
  }
  // The pointer-only form stops at the first NUL, and a null pointer gives an empty string.
  EXPECT_EQ(Utf16ToUtf8(u"zero\0ignored"), "zero");
  EXPECT_EQ(Utf16ToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(TextConversion, Utf32ToUtf8ReplacesWhatIsNoCodePoint) {
  EXPECT_EQ(Utf32ToUtf8(U"a\u00E9\u622a\U0001F600"), "a\xC3\xA9\xE6\x88\xAA\xF0\x9F\x98\x80");
  const std::u32string bad = {char32_t(0xD800), U'x', char32_t(0x110000)};
  // 0xD800 is a surrogate and 0x110000 lies past U+10FFFF, so each one becomes U+FFFD.
  EXPECT_EQ(Utf32ToUtf8(bad), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

TEST(TextConversion, NullInputLeavesOutputsAlone) {
  std::string narrow = "kept";
  std::u16string wide = u"kept";
  // With null input, the out-parameter forms return without touching the string.
  WideToUtf8(nullptr, &narrow);
  Utf8ToWide(nullptr, &wide);
  AnsiToWide(nullptr, &wide);
  EXPECT_EQ(narrow, "kept");
  EXPECT_EQ(wide, u"kept");
  WideToUtf8(u"\u4E2D", &narrow);
  Utf8ToWide("\xE4\xB8\xAD", &wide);
  EXPECT_EQ(narrow, "\xE4\xB8\xAD");
  EXPECT_EQ(wide, u"\u4E2D");
  EXPECT_EQ(NewWideFromUtf8(nullptr), nullptr);
  EXPECT_EQ(WideStringBuffer(nullptr).get(), nullptr);
  EXPECT_EQ(std::u16string(WideStringBuffer("h\xC3\xA9").get()), u"h\u00E9");
  EXPECT_STREQ(NewUtf8FromWide(u"h\u00E9").get(), "h\xC3\xA9");
}

TEST(TextConversion, BufferFormsAlwaysEndTerminated) {
  char16_t wide[4];
  // With no buffer, the call returns the size needed including the terminator: 2 + 1 = 3.
  EXPECT_EQ(Utf8ToWideBuffer("ab", nullptr, 0, -1), 3);  // the size, terminator included
  EXPECT_EQ(Utf8ToWideBuffer("ab", wide, 4, -1), 3);
  EXPECT_EQ(std::u16string(wide), u"ab");
  // Four slots hold three characters plus the terminator.
  EXPECT_EQ(Utf8ToWideBuffer("abcdef", wide, 4, -1), 3);  // cut and terminated
  EXPECT_EQ(std::u16string(wide), u"abc");
  // With a source count of 2, the result is 2 and no terminator is counted.
  EXPECT_EQ(Utf8ToWideBuffer("abcdef", wide, 4, 2), 2);  // counted source: no terminator
  EXPECT_EQ(wide[0], u'a');

  char narrow[4];
  // A one-slot buffer has room only for the terminator, so the call returns 0 and writes an empty
  // string.
  EXPECT_EQ(WideToUtf8Buffer(u"abc", narrow, 1, -1), 0);
  EXPECT_STREQ(narrow, "");
  // Three UTF-8 bytes for the character plus the terminator make 4.
  EXPECT_EQ(WideToUtf8Buffer(u"\u4E2D", nullptr, 0, -1), 4);
  EXPECT_EQ(WideToUtf8Buffer(u"\u4E2D", narrow, 4, -1), 4);
  EXPECT_STREQ(narrow, "\xE4\xB8\xAD");
  EXPECT_EQ(WideToUtf8Buffer(u"a\u4E2D", narrow, 4, -1), 0);  // needs 5: does not fit
  EXPECT_STREQ(narrow, "a");                                  // no half character left behind
}

}  // namespace
}  // namespace talk_base
