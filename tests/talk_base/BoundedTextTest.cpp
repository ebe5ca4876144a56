/*
 * Checks the bounded text helpers. Formatting into a fixed buffer truncates and returns the count
 * of characters kept. The tested copies stop at the given capacity and terminate. FormatString
 * grows to any length. The wide copy and append calls return the resulting length in characters.
 */
#include "talk_base/base/bounded_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace talk_base {
namespace {

TEST(BoundedText, FormattingAndCopiesStayInsideAndTerminated) {
  char buf[8];
  std::memset(buf, 'x', sizeof(buf));
  // With 8 bytes, "ab-12" fits whole and the return is its length, 5.
  EXPECT_EQ(FormatToBuffer(buf, sizeof(buf), "%s-%u", "ab", 12u), 5);
  EXPECT_STREQ(buf, "ab-12");
  // The 12-character text is cut to 7 characters plus the terminator, and the return is the 7
  // kept, not the 12 asked for.
  EXPECT_EQ(FormatToBuffer(buf, sizeof(buf), "%s", "far too long"), 7);
  EXPECT_STREQ(buf, "far too");

  struct Case {
    const char* src;
    std::size_t capacity;
    std::string want;
  };
  // Capacity counts the terminator, so "abcd" into 4 keeps "abc".
  const Case cases[] = {{"abc", 6, "abc"}, {"abc", 4, "abc"}, {"abcd", 4, "abc"}, {"", 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    char out[8];
    std::memset(out, 'x', sizeof(out));
    CopyTextBounded(out, c.src, c.capacity);
    EXPECT_EQ(std::string(out), c.want);
    EXPECT_EQ(out[c.capacity], 'x');  // nothing written past the capacity
  }
  char untouched = 'x';
  // A capacity of zero writes nothing, not even a terminator.
  CopyTextBounded(&untouched, "abc", 0);
  EXPECT_EQ(untouched, 'x');
}

// Packs its variable arguments into a va_list, so FormatString, which takes one, can be called
// like printf.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatString(format, args);
  va_end(args);
  return text;
}

TEST(BoundedText, FormatStringTakesWhateverLengthTheTextNeeds) {
  const std::string long_text(20000, 'y');
  EXPECT_EQ(Format("%s|%d", long_text.c_str(), -7), long_text + "|-7");
  EXPECT_EQ(Format("%s", ""), "");
  EXPECT_EQ(Format("id=%u;", 42u), "id=42;");
}

TEST(BoundedText, WideCopyAndAppendCountCharacters) {
  char16_t buf[6] = {};
  EXPECT_EQ(CopyWideBounded(buf, 6, u"abc"), 3u);
  EXPECT_EQ(AppendWideBounded(buf, 6, u"defgh"), 5u);  // room for two more and the terminator
  EXPECT_EQ(std::u16string(buf), u"abcde");
  // The buffer is already full at five characters, so "z" is dropped and the length stays 5.
  EXPECT_EQ(AppendWideBounded(buf, 6, u"z"), 5u);
  // Capacity 3 keeps two characters, and a fresh copy replaces rather than appends.
  EXPECT_EQ(CopyWideBounded(buf, 3, u"wxyz"), 2u);
  EXPECT_EQ(std::u16string(buf), u"wx");
  // Zero capacity leaves buf untouched, so buf[0] is still 'w'.
  EXPECT_EQ(CopyWideBounded(buf, 0, u"q"), 0u);
  EXPECT_EQ(buf[0], u'w');
}

}  // namespace
}  // namespace talk_base
