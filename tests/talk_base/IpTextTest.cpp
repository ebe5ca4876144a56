/*
 * Checks the IPv6 text formatter and the IPv4 and IPv6 parsers against tables of inputs. Format6
 * packs eight 16-bit groups, high byte first, into 16 bytes and formats them, so each expected
 * text can be written as groups. The round-trip test parses each text, formats it back and
 * requires the same string.
 */
#include "talk_base/net/ip_text.h"

#include <gtest/gtest.h>

#include <string>

namespace talk_base {
namespace {

std::string Format6(std::initializer_list<std::uint16_t> groups) {
  std::uint8_t bytes[16] = {};
  int i = 0;
  for (std::uint16_t g : groups) {
    // High byte first: 0xfe80 gives bytes 0xfe then 0x80. Groups beyond the list stay zero because
    // the array starts zeroed.
    bytes[2 * i] = static_cast<std::uint8_t>(g >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(g);
    ++i;
  }
  // The buffer is read back as a C string, so the formatter must end it with a NUL within
  // kIpAddress6TextSize.
  char text[kIpAddress6TextSize];
  FormatIpAddress6(bytes, text);
  return text;
}

TEST(IpText, FormatIpAddress6) {
  EXPECT_EQ(Format6({0, 0, 0, 0, 0, 0, 0, 1}), "::1");
  EXPECT_EQ(Format6({0, 0, 0, 0, 0, 0, 0, 0}), "::");
  // Five zero groups followed by ffff give the mapped form, whose last two groups are written as
  // dotted decimal: 0x0a00 and 0x0001 become 10.0.0.1.
  EXPECT_EQ(Format6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}), "::ffff:10.0.0.1");
  // Six zero groups give the compatible form: 0x0102 and 0x0304 become 1.2.3.4.
  EXPECT_EQ(Format6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}), "::1.2.3.4");
  // A lone zero group is never shortened to ::.
  EXPECT_EQ(Format6({1, 0, 2, 0, 3, 0, 4, 0}), "1:0:2:0:3:0:4:0");
  EXPECT_EQ(Format6({1, 0, 0, 2, 0, 0, 3, 4}), "1::2:0:0:3:4");  // leftmost of equal runs
  EXPECT_EQ(Format6({1, 0, 0, 2, 0, 0, 0, 4}), "1:0:0:2::4");    // the longer run wins
  EXPECT_EQ(Format6({0xfe80, 0, 0, 0, 0, 0, 0, 1}), "fe80::1");
  EXPECT_EQ(Format6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}), "2001:db8::");
  EXPECT_EQ(Format6({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}),
            "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  // A leading zero group that is not part of the IPv4 forms keeps every group.
  EXPECT_EQ(Format6({0, 1, 0, 0, 0, 0, 0x0102, 0x0304}), "0:1::102:304");
}

TEST(IpText, ParseIpAddress4) {
  struct Case {
    const char* text;
    bool ok;
  };
  // A single trailing dot and a leading zero in an octet are accepted. A second trailing dot, an
  // octet over 255, a trailing space or an overlong number fails.
  const Case cases[] = {
      {"1.2.3.4", true},   {"255.255.255.255", true}, {"1.2.3.4.", true},  {"01.2.3.4", true},
      {"1.2.3", false},    {"1.2.3.256", false},      {"", false},         {"1.2.3.4..", false},
      {"1.2.3.4.5", false}, {".1.2.3", false},        {"1..2.3", false},   {"1.2.3.4 ", false},
      {"a.b.c.d", false},  {"99999999999.1.1.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The array is filled with 9s before each parse, and only the return value is compared.
    std::uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseIpAddress4(c.text, out), c.ok);
  }
  std::uint8_t out[4];
  ASSERT_TRUE(ParseIpAddress4("192.168.1.20", out));
  EXPECT_EQ(out[0], 192);
  EXPECT_EQ(out[3], 20);
}

TEST(IpText, ParseIpAddress6RoundTrips) {
  const char* texts[] = {"::1", "::", "fe80::1", "1::2:0:0:3:4", "1:0:2:0:3:0:4:0", "::ffff:10.0.0.1",
                         "::1.2.3.4", "2001:db8::", "1:2:3:4:5:6:7:8"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::uint8_t bytes[16];
    ASSERT_TRUE(ParseIpAddress6(text, bytes));
    char back[kIpAddress6TextSize];
    FormatIpAddress6(bytes, back);
    EXPECT_STREQ(back, text);
  }
  std::uint8_t bytes[16];
  // Upper case and leading zeros parse but do not round-trip, since the formatter writes lower
  // case without them. Here 00A1 lands as 0xa1 in the last byte.
  ASSERT_TRUE(ParseIpAddress6("FE80:0:0:0:0:0:0:00A1", bytes));
  EXPECT_EQ(bytes[0], 0xfe);
  EXPECT_EQ(bytes[15], 0xa1);
  ASSERT_TRUE(ParseIpAddress6("::FFFF:1.2.3.4", bytes));
  EXPECT_EQ(bytes[10], 0xff);
}

TEST(IpText, ParseIpAddress6Refuses) {
  // An embedded dotted tail is accepted only after ::ffff: or all zeros, so ::fffe: and ::ff:
  // followed by a dotted tail are refused.
  const char* texts[] = {"", ":", ":1", "1:", "1::2::3", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9",
                         "1:2:3:4::5:6:7:8", "12345::1", "0x1::2", "::fffe:1.2.3.4", "::ff:1.2.3.4",
                         "::1.2.3", "g::1", "1 ::2", "::ffff:1.2.3.4x"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::uint8_t bytes[16];
    EXPECT_FALSE(ParseIpAddress6(text, bytes));
  }
}

}  // namespace
}  // namespace talk_base
