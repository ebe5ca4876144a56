// Makes the packet sockets of the peer-to-peer layer: datagram sockets, and framed TCP
// sockets that listen or connect (through a proxy when one is set).
#pragma once

#include <cstdint>
#include <string>

#include "talk_base/net/ProxySettings.h"
#include "talk_base/net/SocketAddress.h"

namespace talk_base {

class AsyncPacketSocket;

class PacketSocketFactory {
 public:
  virtual ~PacketSocketFactory() = default;
  // Ports 0 and 0 bind once to the address's port; otherwise each port from min to max
  // is tried in turn. The caller owns the result; null on failure.
  virtual AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local, int min_port, int max_port) = 0;
  virtual AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress& local, int min_port, int max_port,
                                                   bool tls) = 0;
  virtual AsyncPacketSocket* CreateClientTcpSocket(const SocketAddress& local, const SocketAddress& remote,
                                                   const ProxySettings& proxy, const std::string& user_agent,
                                                   bool tls) = 0;
};

}  // namespace talk_base
