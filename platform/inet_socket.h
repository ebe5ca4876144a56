// Non-blocking IPv4 TCP and UDP sockets waited on with poll(): what a program that runs
// its own network loop needs. Errors are the Winsock numbers of error_numbers.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Status.h"

namespace platform {

// A non-blocking, close-on-exec TCP connection to ip:port (network-order address, host-
// order port), waited for at most timeout_ms. kWsaEtimedout when it is not up in time,
// the connect's own error (10061 refused, ...) otherwise.
Result<int> ConnectTcpIPv4(std::uint32_t ip_network_order, std::uint16_t port, int timeout_ms);
// A non-blocking, close-on-exec UDP socket bound to 0.0.0.0, port 0.
Result<int> OpenUdpIPv4();

// One non-blocking transfer; kWsaEwouldblock when nothing can move. Receive gives 0 once
// the peer has closed. Sends never raise SIGPIPE.
Result<std::size_t> SendSocket(int fd, const void* data, std::size_t length);
Result<std::size_t> ReceiveSocket(int fd, void* buffer, std::size_t length);
Result<std::size_t> SendDatagram(int fd, std::uint32_t ip_network_order, std::uint16_t port, const void* data,
                                 std::size_t length);
// One datagram and its sender (network-order address, host-order port).
Result<std::size_t> ReceiveDatagram(int fd, void* buffer, std::size_t length, std::uint32_t* from_ip,
                                    std::uint16_t* from_port);
// Both directions of a TCP connection end; the peer reads the end. Harmless twice.
void ShutdownSocket(int fd);

struct PollEntry {
  int fd = -1;  // -1: skipped
  bool want_read = false;
  bool want_write = false;
  bool readable = false;  // out; hang-ups and errors count as readable, so the read sees them
  bool writable = false;  // out
};
// Waits up to timeout_ms for any entry; the number ready, 0 on time-out, or the error.
Result<int> PollSockets(PollEntry* entries, std::size_t count, int timeout_ms);

}  // namespace platform
