/*
 * Builds packet sockets in three steps: take a raw AsyncSocket from the given SocketFactory, or
 * else from the socket server; bind it; then wrap it in AsyncUDPSocket or AsyncTCPSocket, which
 * takes it over. A unique_ptr holds the raw socket until release hands it on, so every early
 * return deletes it. Both TCP paths refuse TLS. A connecting socket can first be wrapped in an
 * HTTPS or SOCKS5 proxy adapter.
 */
#include "p2p/BasicPacketSocketFactory.h"

#include <memory>

#include "talk_base/base/logging.h"
#include "talk_base/net/SocketFactory.h"
#include "talk_base/proxy/AsyncHttpsProxySocket.h"
#include "talk_base/proxy/SocksProxySocket.h"
#include "talk_base/socket/AsyncTCPSocket.h"
#include "talk_base/socket/AsyncUDPSocket.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/thread/Thread.h"

namespace talk_base {

namespace {

// Type codes passed unchanged to the factory or the socket server.
constexpr int kStream = 1;
constexpr int kDatagram = 2;

// Binds once with ports 0 and 0, else to the first free port of the range.
bool BindInRange(AsyncSocket* socket, const SocketAddress& local, int min_port, int max_port) {
  // A range starting at 0, for example (0, 10), tries port 0 first, so the system picks any free
  // port. The loop stops at 65535: (65534, 70000) tries only 65534 and 65535. When min is above
  // max nothing is tried and the result is false.
  if (min_port == 0 && max_port == 0) return socket->Bind(local) >= 0;
  for (int port = min_port; port <= max_port && port <= 0xFFFF; ++port) {
    SocketAddress address = local;
    address.SetPort(static_cast<std::uint16_t>(port));
    if (socket->Bind(address) >= 0) return true;
  }
  return false;
}

}  // namespace

// With no current Thread the server stays null, and every create call then logs and returns null.
BasicPacketSocketFactory::BasicPacketSocketFactory()
    : server_(Thread::Current() != nullptr ? Thread::Current()->SocketServer() : nullptr) {}

BasicPacketSocketFactory::BasicPacketSocketFactory(SocketServer* server) : server_(server) {}

BasicPacketSocketFactory::BasicPacketSocketFactory(SocketFactory* factory) : factory_(factory) {}

AsyncSocket* BasicPacketSocketFactory::CreateAsyncSocket(int type) {
  // A given factory takes precedence over the socket server.
  if (factory_ != nullptr) return factory_->CreateAsyncSocket(type);
  if (server_ != nullptr) return server_->CreateAsyncSocket(type);
  LOG(LS_ERROR) << "no socket server to make a packet socket on";
  return nullptr;
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateUdpSocket(const SocketAddress& local, int min_port,
                                                             int max_port) {
  std::unique_ptr<AsyncSocket> socket(CreateAsyncSocket(kDatagram));
  if (!socket) return nullptr;
  if (!BindInRange(socket.get(), local, min_port, max_port)) {
    LOG(LS_ERROR) << "UDP bind failed with error " << socket->GetError();
    return nullptr;
  }
  // The UDP wrapper now owns the raw socket.
  return new AsyncUDPSocket(socket.release());
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateServerTcpSocket(const SocketAddress& local, int min_port,
                                                                   int max_port, bool tls) {
  if (tls) {
    LOG(LS_ERROR) << "TLS is not offered on listening packet sockets";
    return nullptr;
  }
  std::unique_ptr<AsyncSocket> socket(CreateAsyncSocket(kStream));
  if (!socket) return nullptr;
  if (!BindInRange(socket.get(), local, min_port, max_port)) {
    LOG(LS_ERROR) << "TCP bind failed with error " << socket->GetError();
    return nullptr;
  }
  // Nagle is disabled on the raw socket before it is wrapped.
  socket->SetOption(AsyncSocket::OPT_NODELAY, 1);
  return new AsyncTCPSocket(socket.release(), true);
}

AsyncPacketSocket* BasicPacketSocketFactory::CreateClientTcpSocket(const SocketAddress& local,
                                                                   const SocketAddress& remote,
                                                                   const ProxySettings& proxy,
                                                                   const std::string& user_agent, bool tls) {
  if (tls) {
    LOG(LS_ERROR) << "TLS is not offered on framed packet sockets";
    return nullptr;
  }
  std::unique_ptr<AsyncSocket> socket(CreateAsyncSocket(kStream));
  if (!socket) return nullptr;
  // Keeps the local IP but takes an ephemeral port.
  SocketAddress any = local;
  any.SetPort(0);
  if (socket->Bind(any) < 0) {
    LOG(LS_ERROR) << "TCP bind failed with error " << socket->GetError();
    return nullptr;
  }
  if (proxy.type == PROXY_HTTPS) {
    // The adapter takes over the raw socket, and later calls go through the proxy. Any other proxy
    // type connects directly.
    socket = std::make_unique<AsyncHttpsProxySocket>(socket.release(), user_agent, proxy.address, proxy.username,
                                                     proxy.password);
  } else if (proxy.type == PROXY_SOCKS5) {
    socket = std::make_unique<SocksProxySocket>(socket.release(), proxy.address, proxy.username, proxy.password);
  }
  // A non-blocking connect normally reports a blocking error while it is pending. That counts as
  // success, and the connection completes later.
  if (socket->Connect(remote) < 0 && !IsBlockingError(*socket)) {
    LOG(LS_ERROR) << "TCP connect failed with error " << socket->GetError();
    return nullptr;
  }
  auto* packet_socket = new AsyncTCPSocket(socket.release(), false);
  // Here Nagle is disabled on the packet socket, after wrapping, so that it also covers the proxy
  // adapter.
  packet_socket->SetOption(AsyncSocket::OPT_NODELAY, 1);
  return packet_socket;
}

}  // namespace talk_base
