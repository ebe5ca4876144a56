/*
 * Checks two crash-handler helpers. LocalTimeAtOffset's broken-down fields must equal gmtime_r
 * applied to the time already shifted by the offset. SignalSafeText is a fixed-capacity buffer,
 * checked for number formatting and for how it stops when full.
 */
#include "platform/crash_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace {

// The handler's own date arithmetic must agree with the C library's conversion, across
// leap days, century years, times before 1970 and offsets that change the day.
TEST(CrashHandler, LocalTimeAtOffsetMatchesTheLibrary) {
  struct Case {
    std::int64_t utc_s;
    long offset_s;
  };
  const Case cases[] = {
      {0, 0},           {-1, 0},          {951782400, 0},          // 2000-02-29
      {4107542399, 0},  {4107542400, 0},  {1709164800, -3600},     // 2100-02-28/03-01, 2024-02-29
      {1405006212, 8 * 3600},  {1704067199, 14 * 3600},  {-86400 * 365 * 70LL, -12 * 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.utc_s) + " at " + std::to_string(c.offset_s));
    // Adding the offset before gmtime_r gives the expected local fields without depending on the
    // machine's time zone setting.
    const std::time_t shifted = static_cast<std::time_t>(c.utc_s + c.offset_s);
    std::tm want{};
    ASSERT_NE(gmtime_r(&shifted, &want), nullptr);
    const std::tm got = platform::LocalTimeAtOffset(c.utc_s, c.offset_s);
    EXPECT_EQ(got.tm_year, want.tm_year);
    EXPECT_EQ(got.tm_mon, want.tm_mon);
    EXPECT_EQ(got.tm_mday, want.tm_mday);
    EXPECT_EQ(got.tm_hour, want.tm_hour);
    EXPECT_EQ(got.tm_min, want.tm_min);
    EXPECT_EQ(got.tm_sec, want.tm_sec);
  }
}

TEST(CrashHandler, SignalSafeTextFormatsNumbersAndStopsAtItsCapacity) {
  platform::SignalSafeText text;
  text.AddNumber(0);
  text.Add(" ");
  // A width of 3 pads with zeros, so 7 becomes "007"; the call after it formats in base 16 with
  // lowercase digits.
  text.AddNumber(7, 3);
  text.Add(" ");
  text.AddNumber(0xdeadbeefcafe, 1, 16);
  text.Add(" ");
  // UINT64_MAX checks the longest possible decimal form, 20 digits.
  text.AddNumber(UINT64_MAX);
  EXPECT_EQ(std::string(text.data(), text.size()), "0 007 deadbeefcafe 18446744073709551615");

  text.Clear();
  EXPECT_EQ(text.size(), 0u);
  const std::string long_text(platform::SignalSafeText::kCapacity + 10, 'x');
  text.Add(long_text.c_str());
  text.AddNumber(12345);
  // The oversized text fills the buffer to kCapacity - 1, leaving room for the terminating NUL
  // checked next; the number added afterwards is dropped.
  EXPECT_EQ(text.size(), platform::SignalSafeText::kCapacity - 1);
  EXPECT_EQ(text.data()[text.size()], '\0');
}

}  // namespace
