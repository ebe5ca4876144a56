#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "talk_base/base/logging.h"
#include "tests/support/LogCapture.h"

namespace talk_base {
namespace {

using namespace std::string_literals;

std::string Dump(const std::string& data, bool hex, LogBufferState* state = nullptr, bool input = false) {
  test_support::LogCapture capture(LS_SENSITIVE);
  // A stopped clock: on a loaded machine a line can take long enough to write that the
  // log adds its own "Slow log" warning to what is captured.
  SetLogClockForTesting([] { return std::uint32_t{0}; });
  LogBuffer(LS_VERBOSE, "sock", input, data.data(), data.size(), hex, state);
  SetLogClockForTesting(nullptr);
  return capture.Text();
}

TEST(LogBuffer, HexDumpsTwentyFourBytesALine) {
  const std::string data = "ABCDEFGHIJKLMNOPQRSTUVWX" + "\x00\x01yz\x7f\xff"s;
  EXPECT_EQ(Dump(data, true),
            "sock >> ABCDEFGHIJKLMNOPQRSTUVWX 41424344 45464748 494a4b4c 4d4e4f50 51525354 55565758   \n"
            "sock >> ..yz..                   0001797a 7fff                                           \n");
  // Both columns keep their full width: 24 and 55 characters, each followed by a space.
  EXPECT_EQ(Dump("z", true, nullptr, true), "sock << z" + std::string(23, ' ') + " 7a" + std::string(53, ' ') + " \n");
}

TEST(LogBuffer, PrivacyFilterCoversTextAndHexDumps) {
  EXPECT_EQ(Dump("GET / HTTP/1.1\r\nX-Passwd: hunter2\r\nHost: a  \r\n\r\n", false),
            "sock >> GET / HTTP/1.1\nsock >> ## omitted for privacy ##\nsock >> Host: a\nsock >> \n");
  for (const std::string& data : {"user=bob&Passwd=hunter2&x=1"s, "{\"Email\":\"bob@example.com\"}"s,
                                 std::string(30, 'x') + "Passwd" + std::string(30, 'y') + "hunter2"}) {
    SCOPED_TRACE(data);
    const std::string text = Dump(data, true);
    EXPECT_EQ(text, "sock >> ## omitted for privacy ##\n");
  }
}

TEST(LogBuffer, CarriesUnprintableBytesAcrossCalls) {
  LogBufferState state;
  // A short line while bytes are carried counts as more of them.
  EXPECT_EQ(Dump(std::string(10, '\x01') + "\nok\n", false, &state), "");
  EXPECT_EQ(state.unprintable_count[1], 14u);
  EXPECT_EQ(state.unprintable_count[0], 0u);
  EXPECT_EQ(Dump("hello\n", false, &state), "sock >> ## 14 consecutive unprintable ##\nsock >> hello\n");
  EXPECT_EQ(state.unprintable_count[1], 0u);

  EXPECT_EQ(Dump("\x02\x03" "abc\n", false, &state, true), "");
  EXPECT_EQ(state.unprintable_count[0], 6u);
  EXPECT_EQ(Dump("", false, &state, true), "sock << ## 6 consecutive unprintable ##\n");
  EXPECT_EQ(state.unprintable_count[0], 0u);
  EXPECT_EQ(Dump("", false, &state, true), "");  // a flush with nothing carried logs nothing
}

TEST(LogBuffer, TextLinesEndAtLineFeedsAndNulStopsTheSearch) {
  // Without a state the count still runs within the call, and a short line while it runs
  // counts as more binary.
  EXPECT_EQ(Dump("one\n\x01\x02\ntwo", false), "sock >> one\n");
  EXPECT_EQ(Dump("one\n\x01\x02\nfour", false), "sock >> one\nsock >> ## 3 consecutive unprintable ##\nsock >> four\n");
  EXPECT_EQ(Dump("head\nab\0cd\nef"s, false), "sock >> head\n");  // the NUL line runs to the end
  LogBufferState state;
  EXPECT_EQ(Dump("\x01\n   \nword\n", false, &state), "sock >> ## 6 consecutive unprintable ##\nsock >> word\n");
}

TEST(LogBuffer, DoesNothingBelowTheMinimum) {
  test_support::LogCapture capture(LS_INFO);
  LogBufferState state;
  LogBuffer(LS_VERBOSE, "sock", true, "\x01\x01\n", 3, false, &state);
  LogBuffer(LS_VERBOSE, "sock", true, "visible?\n", 9, false, &state);
  EXPECT_EQ(state.unprintable_count[0], 0u);
  EXPECT_EQ(capture.Text(), "");
}

}  // namespace
}  // namespace talk_base
