// The system calls under the TCP and UDP sockets of every layer (the blocking service
// links, the non-blocking sockets of a program's own loop, the base library's socket
// servers), each made one way: close-on-exec always, sends that never raise SIGPIPE, and
// IPv4 addresses as a network-order address with a host-order port. Failures leave errno
// for the caller, which reports them in its own numbers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

sockaddr_in IPv4SocketAddress(std::uint32_t ip_network_order, std::uint16_t port);
// The network-order address and host-order port of an IPv4 socket address.
void SplitIPv4SocketAddress(const sockaddr_in& address, std::uint32_t* ip_network_order, std::uint16_t* port);

// socket(2) with close-on-exec added to `type` (which may carry SOCK_NONBLOCK).
int OpenSystemSocket(int family, int type, int protocol = 0);
// Nagle off: 0, or -1 with errno set.
int SetTcpNoDelay(int fd);
// send(2) to the connected peer, or sendto(2) when `to` is given; a peer that went away
// is EPIPE, not SIGPIPE.
ssize_t SendNoSignal(int fd, const void* data, std::size_t length, const sockaddr* to = nullptr,
                     socklen_t to_length = 0);

}  // namespace platform
