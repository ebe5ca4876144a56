// Inside the window layer: the listening side of the per-user window registry. Each
// published window has a Unix socket in the runtime dir; one service thread per process
// answers lookups from the window's live class and title and turns close and destroy
// requests into sends to the window, without ever waiting for the window's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Status.h"
#include "platform/window_message.h"

namespace platform::detail {

// The registry's requests, a big-endian u32 each. Answers, big-endian:
//   describe: u32 1, u32 pid, u64 window id, u32 n, n bytes class, u32 m, m bytes title;
//             or u32 0 when the window is gone
//   close, destroy: u32 1 when it ran (0 when the window went first), i64 result
inline constexpr std::uint32_t kRegistryDescribe = 1;
inline constexpr std::uint32_t kRegistryClose = 2;
inline constexpr std::uint32_t kRegistryDestroy = 3;
inline constexpr std::size_t kRegistryRequestSize = 4;
inline constexpr std::uint32_t kMaxRegistryText = 4096;  // class or title; longer is refused
inline constexpr std::string_view kWindowSocketPrefix = "window-";
inline constexpr std::string_view kWindowSocketSuffix = ".sock";
inline constexpr int kRegistryIoTimeoutMs = 1000;  // a peer of ours answers at once

Status PublishWindow(WindowId window);
void UnpublishWindow(WindowId window);  // removes the socket file before it returns

// Blocking transfers with a deadline over a non-blocking socket.
bool WriteAllBytes(int fd, const void* data, std::size_t length, int timeout_ms);
bool ReadAllBytes(int fd, void* data, std::size_t length, int timeout_ms);
// Whether the other end of a connected Unix socket runs as expected_uid.
bool PeerRunsAs(int fd, unsigned expected_uid);

}  // namespace platform::detail
