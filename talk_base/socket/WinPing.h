// ICMP echo for the path-MTU estimate of the sockets. It uses the system's unprivileged
// ping sockets; where the system does not allow them the object is invalid and its user
// sends nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "talk_base/net/IpAddressValue.h"

namespace talk_base {

// Path-MTU plateaus from 65535 down to 296; 68 is never tried.
inline constexpr std::uint16_t kMtuPlateaus[] = {65535, 32000, 17914, 8166, 4352, 2002, 1492, 1006, 508, 296};

bool HasIPv6Enabled();

// Used on one thread, for one estimate.
class WinPing {
 public:
  enum PingResult { PING_FAIL = 0, PING_INVALID_PARAMS = 1, PING_TOO_LARGE = 2, PING_TIMEOUT = 3, PING_SUCCESS = 4 };

  WinPing();
  ~WinPing();
  WinPing(const WinPing&) = delete;
  WinPing& operator=(const WinPing&) = delete;

  bool IsValid() const { return valid_; }
  PingResult SendEcho(const IpAddressValue& ip, std::size_t data_size, std::uint32_t timeout_ms, std::uint8_t ttl,
                      bool allow_fragments);

  std::size_t reply_capacity() const { return reply_.size(); }

 private:
  PingResult AwaitReply(int fd, std::uint16_t sequence, std::uint32_t timeout_ms);

  int fd4_ = -1;  // IPv4 ping socket
  int fd6_ = -1;  // IPv6 ping socket, when the system offers IPv6
  std::vector<std::uint8_t> request_;  // echo header and payload of z letters
  std::vector<std::uint8_t> reply_;    // 36 bytes at first, grown for large requests
  std::uint16_t sequence_ = 0;
  bool valid_ = false;
};

}  // namespace talk_base
