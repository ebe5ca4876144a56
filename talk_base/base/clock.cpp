#include "talk_base/base/clock.h"

#include <time.h>

namespace talk_base {

// CLOCK_MONOTONIC is 64-bit and never wraps, so the 32-bit counter's wrap bookkeeping
// (and its race between threads) is not needed: the millisecond value is cut from it.
std::uint64_t ClockNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint32_t ClockMilliseconds() { return static_cast<std::uint32_t>(ClockNanoseconds() / 1000000ull); }

}  // namespace talk_base
