// Makes sockets: what a socket pool asks for sockets. Socket servers make them for their
// own thread; SslSocketFactory stacks adapters over one of those.
#pragma once

namespace talk_base {

class AsyncSocket;

class SocketFactory {
 public:
  virtual ~SocketFactory() = default;
  // Type 1 stream, 2 datagram; family 2 IPv4, 23 IPv6. The caller owns the result.
  virtual AsyncSocket* CreateSocket(int family, int type) = 0;
  virtual AsyncSocket* CreateSocket(int type) { return CreateSocket(2, type); }
  virtual AsyncSocket* CreateAsyncSocket(int family, int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int type) { return CreateAsyncSocket(2, type); }
};

}  // namespace talk_base
