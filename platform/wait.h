// Time-outs shared by the waits of the platform layer.
#pragma once

namespace platform {

// Wait without a time limit.
inline constexpr int kWaitInfinite = -1;

}  // namespace platform
