// The packet socket factory over a socket server: the current thread's, or a socket
// factory given instead (a test's, or one that stacks adapters).
#pragma once

#include "p2p/PacketSocketFactory.h"

namespace talk_base {

class AsyncSocket;
class SocketFactory;
class SocketServer;

// Lives on the thread whose socket server makes its sockets.
class BasicPacketSocketFactory : public PacketSocketFactory {
 public:
  BasicPacketSocketFactory();  // the current thread's socket server
  explicit BasicPacketSocketFactory(SocketServer* server);
  explicit BasicPacketSocketFactory(SocketFactory* factory);

  AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local, int min_port, int max_port) override;
  AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& local, int min_port, int max_port,
                                           bool tls) override;
  AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local, const SocketAddress& remote,
                                           const ProxySettings& proxy, const std::string& user_agent,
                                           bool tls) override;

 private:
  AsyncSocket* CreateAsyncSocket(int type);

  SocketServer* server_ = nullptr;    // the thread's; outlives the factory
  SocketFactory* factory_ = nullptr;  // or the one given; outlives the factory
};

}  // namespace talk_base
