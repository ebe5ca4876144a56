/*
 * Checks lower-case hex encoding, percent escaping into a caller's buffer, and a 16-bit byte swap.
 * The buffer writers return the number of characters written, not counting the terminator, and
 * leave the buffer untouched when even the terminator does not fit.
 */
#include "talk_base/base/hex_encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "talk_base/base/byte_order.h"

namespace talk_base {
namespace {

TEST(HexEncoding, EncodesLowerCaseAndNeedsRoomForTheTerminator) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F, 0x10};
  EXPECT_EQ(HexEncode(bytes, 2), "00ab");
  EXPECT_EQ(HexEncode(bytes, 4), "00ab7f10");
  EXPECT_EQ(HexEncode(bytes, 0), "");

  char buffer[9] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  // Hex output needs 2 * length + 1 bytes: 8 for four bytes fails without writing, and 9 succeeds
  // with 8 characters.
  EXPECT_EQ(HexEncodeToBuffer(buffer, 8, bytes, 4), 0u);  // exactly 2 * length: no terminator room
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(HexEncodeToBuffer(buffer, 0, bytes, 0), 0u);
  EXPECT_EQ(HexEncodeToBuffer(buffer, 9, bytes, 4), 8u);
  EXPECT_STREQ(buffer, "00ab7f10");
}

TEST(PercentEscape, EscapesChosenBytesAndStopsBeforeOverflow) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t capacity;
    std::string want;
  };
  // Each escape is '%' and two lower-case hex digits, and '%' is escaped even when absent from the
  // chosen set. Writing stops before the first byte whose output and terminator would not fit. For
  // "a/" with capacity 4, 'a' uses one byte, and "%2f" plus the terminator would need four more,
  // so only "a" is written.
  const Case cases[] = {
      {"percent always escaped", "a%b", 16, "a%25b"},
      {"chosen characters", "http://x/y?z", 64, "http%3a%2f%2fx%2fy%3fz"},
      {"plain byte needs one plus terminator", "abc", 3, "ab"},
      {"escape needs three plus terminator", "a/", 4, "a"},
      {"escape exactly fits", "a/", 5, "a%2f"},
      {"capacity one writes only the terminator", "abc", 1, ""},
      {"bytes not chosen are copied as they are", "\xE4", 8, "\xE4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char buffer[64];
    const std::size_t n = PercentEscape(buffer, c.capacity, c.text.data(), c.text.size(), ":/?");
    EXPECT_EQ(std::string(buffer), c.want);
    EXPECT_EQ(n, c.want.size());
  }
  char untouched = 'x';
  // With capacity 0 not even the terminator is written.
  EXPECT_EQ(PercentEscape(&untouched, 0, "abc", 3, "/"), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST(ByteSwap, ExchangesTheTwoBytes) {
  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
  EXPECT_EQ(ByteSwap16(ByteSwap16(0xBEEF)), 0xBEEF);
}

}  // namespace
}  // namespace talk_base
