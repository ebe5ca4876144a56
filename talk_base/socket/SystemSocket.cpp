/*
 * Each call hands fd_ to a free function of socket_calls, which stores the result as a Winsock
 * error number in error_ for GetError; the address getters leave error_ as it was.
 */
#include "talk_base/socket/SystemSocket.h"

#include "talk_base/socket/socket_calls.h"

namespace talk_base {

SocketAddress SystemSocket::GetLocalAddress() const { return SocketLocalAddress(fd_); }

SocketAddress SystemSocket::GetRemoteAddress() const { return SocketRemoteAddress(fd_); }

int SystemSocket::Bind(const SocketAddress& address) { return BindSocket(fd_, address, &error_); }

int SystemSocket::EstimateMTU(std::uint16_t* mtu) { return EstimateSocketMtu(fd_, mtu, &error_); }

int SystemSocket::GetOption(Option option, int* value) { return GetSocketOption(fd_, option, value, &error_); }

int SystemSocket::SetOption(Option option, int value) { return SetSocketOption(fd_, option, value, &error_); }

}  // namespace talk_base
