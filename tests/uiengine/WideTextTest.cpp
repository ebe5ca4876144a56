/*
 * Checks the engine's UTF-16 and UTF-8 conversions in both directions on a table of pairs,
 * including a character outside the basic plane. It also checks that malformed input in either
 * direction becomes U+FFFD replacement characters rather than being dropped.
 */
#include <string>

#include <gtest/gtest.h>

#include "uiengine/wide_text.h"

namespace {

TEST(WideText, ConvertsBothWays) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"LuaMainDll::LuaListener", "LuaMainDll::LuaListener"},
      {u"\u00E9\u4F60", "\xC3\xA9\xE4\xBD\xA0"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
  };
  // Each row is checked in both directions, so a row holds only when its two texts are exact
  // equivalents.
  for (const Case& c : cases) {
    EXPECT_EQ(uiengine::ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(uiengine::ToUtf16(c.utf8), c.wide);
  }
  EXPECT_EQ(uiengine::ToUtf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(WideText, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string wide;
  };
  const Case cases[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"cut sequence", "\xE4\xBD", u"\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(uiengine::ToUtf16(c.utf8), c.wide);
  }
  // A lone high surrogate is replaced by itself, and the letter after it still comes through.
  EXPECT_EQ(uiengine::ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
