/*
 * Turns host text into an IPv4 address and asks the system for a free TCP port through the BSD
 * socket and resolver calls. Each function stands alone and keeps no state between calls.
 */
#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform {

std::uint32_t ResolveHostIPv4(const char* text) {
  if (text == nullptr) return 0;
  const in_addr_t literal = ::inet_addr(text);
  if (literal != INADDR_NONE) return literal;  // 255.255.255.255 goes on to the lookup
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Asking for stream sockets only keeps getaddrinfo from listing each address once per socket
  // type. Only the first entry of the list is read.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  std::uint32_t address = 0;
  if (found->ai_addr != nullptr && found->ai_addr->sa_family == AF_INET) {
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  }
  ::freeaddrinfo(found);
  return address;
}

std::uint16_t FindFreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0xFFFF;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // close runs even when bind or getsockname failed, so the descriptor is always given back. A
  // failed close also yields 0xFFFF.
  ok = ::close(fd) == 0 && ok;
  return ok ? ntohs(address.sin_port) : 0xFFFF;
}

std::uint32_t SwapIPv4Order(std::uint32_t address) { return ntohl(address); }

}  // namespace platform
