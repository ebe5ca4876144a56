/*
 * Checks the per-server tables that decide whether a header's command id and total length are
 * acceptable. It goes through both CheckSizeTable, which answers 1 or 0, and AcceptHeader, which
 * answers a bool and must agree with it on every listed case. A second test covers totals that
 * fail whatever the id: shorter than the 20-byte header, or past the any-length cap.
 */
#include "talk_base/wire/size_tables.h"

#include <gtest/gtest.h>

namespace packet {
namespace {

TEST(SizeTables, AcceptOrRefuseEachServersHeaders) {
  struct Case {
    const char* what;
    int server;
    std::uint32_t command, total;
    bool accepted;
  };
  // The header itself is 20 bytes, as the header-only and "shorter than a header" cases show, so
  // an error ack's 28 means an 8-byte body. 27 and 29 both fail because that id takes one exact
  // length, while the any-length id takes anything from 20 up.
  const Case cases[] = {
      {"header-only heart beat answer", 1, 1100000, 20, true},
      {"heart beat answer with a body", 1, 1100000, 24, false},
      {"error ack on the main server", 1, 100000, 28, true},
      {"error ack on the group server", 3, 100000, 28, true},
      {"error ack on the enterprise server", 4, 100000, 28, true},
      {"error ack on the discussion server", 5, 100000, 28, true},
      {"error ack one byte short", 1, 100000, 27, false},
      {"error ack one byte long", 5, 100000, 29, false},
      {"online status on the main server", 1, 1009050, 32, true},
      {"online status on the group server", 3, 1009050, 32, true},
      {"online status on the enterprise server", 4, 1009050, 32, true},
      {"online status on the discussion server", 5, 1009050, 32, true},
      {"online status of another length on the discussion server", 5, 1009050, 36, false},
      {"discussion status notice", 5, 1009070, 36, true},
      {"any length: header only", 1, 1506020, 20, true},
      {"any length: large", 1, 1506020, 100000, true},
      {"any length on the enterprise server", 4, 1506020, 1052, true},
      {"login answer", 1, 1001030, 472, true},
      {"profile answer", 1, 1012020, 1357, true},
      {"profile answer cut short", 1, 1012020, 1356, false},
      {"six-digit enterprise id", 4, 502720, 40, true},
      {"group info", 3, 4003020, 993, true},
      {"discussion info", 5, 8018020, 1377, true},
      {"unknown to the main server", 1, 4003020, 993, false},
      {"unknown id", 3, 1234567, 20, false},
      {"transfer server accepts anything", 2, 7, 12345, true},
      {"server number 6 refuses everything", 6, 100000, 28, false},
      {"server number 0 refuses everything", 0, 1100000, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckSizeTable(c.server, c.command, c.total), c.accepted ? 1 : 0);
    // The designated initializers set just the two header fields the tables look at.
    EXPECT_EQ(AcceptHeader(c.server, {.command = c.command, .total_length = c.total}), c.accepted);
  }
}

TEST(SizeTables, RefuseTotalsNoBodyCanHave) {
  struct Case {
    const char* what;
    int server;
    std::uint32_t command, total;
  };
  // Even on the transfer server, which otherwise takes every id and length, these totals fail, so
  // the length bounds hold on every server.
  const Case cases[] = {
      {"shorter than a header, any-length id", 1, 1506020, 10},
      {"zero length", 1, 1003020, 0},
      {"shorter than a header on the transfer server", 2, 1, 19},
      {"all ones", 1, 1506020, 0xFFFFFFFF},
      {"one byte over the cap", 4, 5004020, 20 + kMaxAnyLengthBody + 1},
      {"all ones on the transfer server", 2, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(AcceptHeader(c.server, {.command = c.command, .total_length = c.total}));
  }
  // The cap is inclusive: exactly 20 + kMaxAnyLengthBody passes where one more byte fails.
  EXPECT_TRUE(AcceptHeader(1, {.command = 1506020, .total_length = 20 + kMaxAnyLengthBody}));
}

}  // namespace
}  // namespace packet
