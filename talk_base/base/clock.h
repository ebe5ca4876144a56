// The monotonic millisecond clock the queues, timers and the slow-log warning measure
// with. Millisecond times are u32 and wrap after about 49.7 days: compare them with
// ClockDifference, never with < on the raw values.
#pragma once

#include <cstdint>

namespace talk_base {

std::uint64_t ClockNanoseconds();
std::uint32_t ClockMilliseconds();
inline std::int32_t ClockDifference(std::uint32_t later, std::uint32_t earlier) {
  return static_cast<std::int32_t>(later - earlier);
}
inline std::uint32_t MillisecondsSince(std::uint32_t earlier) { return ClockMilliseconds() - earlier; }

}  // namespace talk_base
