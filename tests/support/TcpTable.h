// The kernel's table of the TCP sockets of this network namespace, as a test reads it
// to see the client side of its loopback connections: connects still under way, and
// connections up, toward a port on 127.0.0.1. A port is a fake's own, so sockets of
// tests running beside this one never count.
#pragma once

#include <chrono>
#include <cstdint>

namespace test_support {

enum class TcpState { Established = 1, SynSent = 2 };

// Sockets in that state whose peer is 127.0.0.1:port.
int LoopbackSocketsTo(std::uint16_t port, TcpState state);
// True once `count` connects to the port are under way; false at the deadline.
bool WaitForConnectsUnderWay(std::uint16_t port, int count, std::chrono::milliseconds deadline);

}  // namespace test_support
