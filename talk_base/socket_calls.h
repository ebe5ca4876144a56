// The system calls both socket servers make the same way: option numbers to levels and
// names, the local and peer addresses, and the path-MTU estimate by echo.
#pragma once

#include <cstdint>

#include "talk_base/AsyncSocket.h"

namespace talk_base {

// A new system socket (close-on-exec) of family 2 or 23 and type 1 (stream) or 2
// (datagram); -1 with *error set (Winsock numbers) when none could be made.
int OpenSocket(int family, int type, int* error);

// -1 for an option number neither server knows; otherwise 0 or -1 with *error set
// (Winsock numbers) as the call went. Don't-fragment reads and writes 0 or 1.
int GetSocketOption(int fd, AsyncSocket::Option option, int* value, int* error);
int SetSocketOption(int fd, AsyncSocket::Option option, int value, int* error);

// The empty address, with a Warning logged, when the socket has none.
SocketAddress SocketLocalAddress(int fd);
SocketAddress SocketRemoteAddress(int fd);

// The largest path-MTU plateau whose echo to the address is not refused as too large;
// 0 with *mtu set, or the error to report (22 when no echo could be sent or none fit).
int EstimatePathMtu(const SocketAddress& remote, std::uint16_t* mtu);

}  // namespace talk_base
