// The system calls both socket servers make the same way: option numbers to levels and
// names, the local and peer addresses, bind, connect, send, the name lookup before a
// connect and the path-MTU estimate by echo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "talk_base/net/AsyncSocket.h"
#include "talk_base/socket/HostResolverThread.h"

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

// 0, or -1 with *error set (Winsock numbers); a socket that is not open is not a socket.
int BindSocket(int fd, const SocketAddress& address, int* error);
// 0 when connected at once or under way (*error then says which: 0 or would-block), -1
// with *error set when the connect failed.
int ConnectSocket(int fd, const SocketAddress& address, int* error);

// Sends to the connected peer, or to *to for a datagram; the count sent or -1, with
// *error set. *wants_write tells whether the caller must ask for the next write event:
// a short write means the buffer is full as surely as would-block does, and without
// the event the rest would wait for ever.
int SendOnSocket(int fd, const void* data, std::size_t length, const SocketAddress* to, int* error, bool* wants_write);

// Starts a lookup of the address's name on a worker; done is called on this thread's
// queue with the lookup, which the owner releases (or destroys to give it up).
template <class Owner>
HostResolverThread* StartHostLookup(const SocketAddress& address, Owner* owner, void (Owner::*done)(SignalThread*)) {
  auto* lookup = new HostResolverThread();
  lookup->set_address(address);
  lookup->SignalWorkDone.Connect(owner, done);  // before Start: it may finish at once
  lookup->Start();
  return lookup;
}

// The path-MTU estimate of the socket's peer: 0 with *mtu set, else -1 with *error set
// (not connected, or what EstimatePathMtu reports).
int EstimateSocketMtu(int fd, std::uint16_t* mtu, int* error);

// The largest path-MTU plateau whose echo to the address is not refused as too large;
// 0 with *mtu set, or the error to report (22 when no echo could be sent or none fit).
int EstimatePathMtu(const SocketAddress& remote, std::uint16_t* mtu);

}  // namespace talk_base
