// Inside the window layer: the listening side of the per-user window registry. Each
// published window has a Unix socket in the runtime dir and, beside it, an owner file
// locked for the window's life; one service thread per process answers lookups from the
// window's live class and title and turns close and destroy requests into sends to the
// window, without ever waiting for the window's thread or for a slow peer.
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
// <entry name>.owner: flock'ed by the publishing process while the window is published,
// so a lock that can be taken means the entry was left by a program that died.
inline constexpr std::string_view kWindowOwnerSuffix = ".owner";
inline constexpr int kRegistryIoTimeoutMs = 1000;  // a peer of ours answers at once

// The socket file appears under its name only once it listens: a lookup never meets a
// published window that refuses it.
Status PublishWindow(WindowId window);
void UnpublishWindow(WindowId window);  // removes the socket file before it returns
// The owner file of an entry's socket path.
std::string WindowOwnerPath(const std::string& socket_path);

}  // namespace platform::detail
