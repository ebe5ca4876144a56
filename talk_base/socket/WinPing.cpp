/*
 * Sends one ICMP echo over an unprivileged ping socket of the target's family and waits for the
 * matching reply. The constructor always opens the IPv4 socket and opens the IPv6 one only when an
 * IPv6 socket can be made; the object is valid once IPv4 succeeded. SendEcho sets the hop limit
 * and the fragmentation mode on each call, stamps a fresh sequence number, sends, and AwaitReply
 * polls until the reply with that sequence arrives or the time runs out. The request and reply
 * buffers are reused between calls and only grow.
 */
#include "talk_base/socket/WinPing.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error_numbers.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/net/SocketAddress.h"

namespace talk_base {
namespace {

constexpr std::size_t kEchoHeaderSize = 8;
constexpr std::uint8_t kEchoRequest4 = 8;
constexpr std::uint8_t kEchoReply4 = 0;
constexpr std::uint8_t kEchoRequest6 = 128;
constexpr std::uint8_t kEchoReply6 = 129;

}  // namespace

// Probes with a plain datagram socket, closed at once; this only shows the family can be opened.
bool HasIPv6Enabled() {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

WinPing::WinPing() : reply_(36) {
  fd4_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd4_ < 0) {
    const int saved = errno;
    LOG_E(LS_ERROR, SYSTEM, platform::SocketErrorFromErrno(saved)) << "IcmpCreateFile: ";
    return;
  }
  if (HasIPv6Enabled()) {
    fd6_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd6_ < 0) {
      const int saved = errno;
      LOG_E(LS_ERROR, SYSTEM, platform::SocketErrorFromErrno(saved)) << "Icmp6CreateFile: ";
    }
  }
  // Valid even when the IPv6 socket failed; an IPv6 echo then returns PING_FAIL.
  valid_ = true;
}

WinPing::~WinPing() {
  if (fd4_ >= 0 && ::close(fd4_) != 0) {
    const int saved = errno;
    LOG_E(LS_WARNING, SYSTEM, platform::SocketErrorFromErrno(saved)) << "IcmpCloseHandle: ";
  }
  if (fd6_ >= 0 && ::close(fd6_) != 0) {
    const int saved = errno;
    LOG_E(LS_WARNING, SYSTEM, platform::SocketErrorFromErrno(saved)) << "Icmp6CloseHandle: ";
  }
}

WinPing::PingResult WinPing::SendEcho(const IpAddressValue& ip, std::size_t data_size, std::uint32_t timeout_ms,
                                      std::uint8_t ttl, bool allow_fragments) {
  // Zero values are rejected before any buffer is touched or anything is sent.
  if (data_size == 0 || timeout_ms == 0 || ttl == 0) {
    LOG(LS_ERROR) << "IcmpSendEcho: data_size/timeout/ttl is 0.";
    return PING_INVALID_PARAMS;
  }
  const bool v6 = ip.family == kFamilyIPv6;
  // For IPv4 a data_size of 8 gives 36 and 100 gives 128; for IPv6 100 gives 152; any other family
  // gives 0 and the buffer does not grow.
  const std::size_t reply_size = ip.family == kFamilyIPv4 ? (data_size <= 8 ? 36 : data_size + 28)
                                 : v6                     ? data_size + 52
                                                          : 0;
  // The whole buffer is filled with z letters only when it grows; each call rewrites just the
  // header, and only the first header-plus-data bytes are sent.
  if (kEchoHeaderSize + data_size > request_.size()) request_.assign(kEchoHeaderSize + data_size, 'z');
  if (reply_size > reply_.size()) reply_.resize(reply_size);
  const int fd = v6 ? fd6_ : ip.family == kFamilyIPv4 ? fd4_ : -1;
  if (fd < 0) return PING_FAIL;  // nothing is sent for a family we cannot reach

  const int hops = ttl;
  // With fragments not allowed, a datagram too large for the path fails in sendto with EMSGSIZE,
  // which becomes PING_TOO_LARGE.
  const int discover = allow_fragments ? IP_PMTUDISC_DONT : IP_PMTUDISC_DO;
  ::setsockopt(fd, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_UNICAST_HOPS : IP_TTL, &hops, sizeof(hops));
  ::setsockopt(fd, v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_MTU_DISCOVER : IP_MTU_DISCOVER, &discover,
               sizeof(discover));

  // The counter wraps from 65535 to 0.
  const std::uint16_t sequence = ++sequence_;
  std::memset(request_.data(), 0, kEchoHeaderSize);  // the system fills in identifier and checksum
  request_[0] = v6 ? kEchoRequest6 : kEchoRequest4;
  // The sequence goes into bytes 6 and 7, high byte first, and the reply is matched on the same
  // two bytes.
  request_[6] = static_cast<std::uint8_t>(sequence >> 8);
  request_[7] = static_cast<std::uint8_t>(sequence);
  sockaddr_storage to;
  const std::size_t to_length = FillSockaddrStorage(0, &to, ip.family, ip.address.data(), 0);
  const ssize_t sent = ::sendto(fd, request_.data(), kEchoHeaderSize + data_size, 0, reinterpret_cast<sockaddr*>(&to),
                                static_cast<socklen_t>(to_length));
  if (sent < 0) {
    const int saved = errno;
    if (saved == EMSGSIZE) return PING_TOO_LARGE;
    LOG(LS_ERROR) << "IcmpSendEcho(" << ip.ToString() << ", " << data_size << "): "
                  << platform::SocketErrorFromErrno(saved);
    return PING_FAIL;
  }
  return AwaitReply(fd, sequence, timeout_ms);
}

WinPing::PingResult WinPing::AwaitReply(int fd, std::uint16_t sequence, std::uint32_t timeout_ms) {
  const std::uint32_t start = ClockMilliseconds();
  const std::uint8_t reply_type = fd == fd6_ ? kEchoReply6 : kEchoReply4;
  for (;;) {
    const std::uint32_t elapsed = MillisecondsSince(start);
    // The elapsed time is measured on each pass, so replies that do not match never lengthen the
    // wait: with a 10000 ms timeout and 4000 ms gone, poll waits at most 6000 ms.
    if (elapsed >= timeout_ms) return PING_TIMEOUT;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout_ms - elapsed));
    // An interrupted poll is retried with the time that remains.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? PING_TIMEOUT : PING_FAIL;
    // With MSG_TRUNC the returned length is the full message size even when the buffer is smaller;
    // a match only needs the first eight bytes.
    const ssize_t got = ::recv(fd, reply_.data(), reply_.size(), MSG_TRUNC);
    if (got < 0) {
      const int saved = errno;
      if (saved == EMSGSIZE) return PING_TOO_LARGE;
      return PING_FAIL;
    }
    // Ping sockets hand over the ICMP message alone; a reply to an earlier echo is skipped.
    if (got >= static_cast<ssize_t>(kEchoHeaderSize) && reply_[0] == reply_type &&
        reply_[6] == static_cast<std::uint8_t>(sequence >> 8) && reply_[7] == static_cast<std::uint8_t>(sequence)) {
      return PING_SUCCESS;
    }
  }
}

}  // namespace talk_base
