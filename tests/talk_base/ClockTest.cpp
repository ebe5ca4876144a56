/*
 * Checks that ClockDifference reads two wrapping 32-bit stamps as a signed span, and that the
 * millisecond clock falls between two nanosecond reads cut to milliseconds.
 */
#include "talk_base/base/clock.h"

#include <gtest/gtest.h>

#include <climits>

namespace talk_base {
namespace {

TEST(Clock, DifferenceIsSignedAcrossTheWrap) {
  struct Case {
    std::uint32_t later, earlier;
    std::int32_t want;
  };
  // 0xFFFFFFFB is 5 before zero, so from it to 5 is 10; a gap of 0x7FFFFFFF is INT_MAX, and a gap
  // of 0x80000000 comes out as INT_MIN.
  const Case cases[] = {
      {100, 40, 60},
      {40, 100, -60},
      {5, 0xFFFFFFFBu, 10},   // later has wrapped past zero
      {0xFFFFFFFBu, 5, -10},
      {0x7FFFFFFFu, 0, INT_MAX},
      {0, 0x80000000u, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.later << " - " << c.earlier);
    EXPECT_EQ(ClockDifference(c.later, c.earlier), c.want);
  }
}

TEST(Clock, MillisecondsAreTheNanosecondClockCut) {
  const std::uint64_t before = ClockNanoseconds();
  const std::uint32_t ms = ClockMilliseconds();
  const std::uint64_t after = ClockNanoseconds();
  EXPECT_LE(before, after);
  // Comparing through ClockDifference means a wrap of the 32-bit cut between reads still counts as
  // moving forward.
  EXPECT_GE(ClockDifference(ms, static_cast<std::uint32_t>(before / 1000000)), 0);
  EXPECT_GE(ClockDifference(static_cast<std::uint32_t>(after / 1000000), ms), 0);
  EXPECT_GE(ClockDifference(ClockMilliseconds(), ms), 0);
  EXPECT_LT(MillisecondsSince(ms), 60000u);
}

}  // namespace
}  // namespace talk_base
