/*
 * Thin wrappers over socket system calls: IPv4 addresses are built and split with only the port
 * swapped between host and network order, every socket gets close-on-exec, and sends pass
 * MSG_NOSIGNAL.
 */
#include "platform/socket_syscalls.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>

namespace platform {

sockaddr_in IPv4SocketAddress(std::uint32_t ip_network_order, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ip_network_order;
  // The address is stored as given; only the port is converted, so port 8080 (0x1F90) is stored as
  // the bytes 0x1F then 0x90.
  address.sin_port = htons(port);
  return address;
}

void SplitIPv4SocketAddress(const sockaddr_in& address, std::uint32_t* ip_network_order, std::uint16_t* port) {
  *ip_network_order = address.sin_addr.s_addr;
  *port = ntohs(address.sin_port);
}

int OpenSystemSocket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

int SetTcpNoDelay(int fd) {
  const int on = 1;
  return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

ssize_t SendNoSignal(int fd, const void* data, std::size_t length, const sockaddr* to, socklen_t to_length) {
  if (to == nullptr) return ::send(fd, data, length, MSG_NOSIGNAL);
  return ::sendto(fd, data, length, MSG_NOSIGNAL, to, to_length);
}

}  // namespace platform
