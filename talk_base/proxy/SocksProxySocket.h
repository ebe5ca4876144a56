// Connects through a SOCKS version 5 proxy, with an optional user name and password;
// the user connects to the final destination and hears the connect event once the
// proxy has made the connection.
#pragma once

#include <cstddef>
#include <string>

#include "talk_base/base/SecretText.h"
#include "talk_base/net/SocketAddress.h"
#include "talk_base/proxy/BufferedReadAdapter.h"

namespace talk_base {

// Lives on the thread of the wrapped socket's socket server.
class SocksProxySocket : public BufferedReadAdapter {
 public:
  enum SocksState { SS_INIT = 0, SS_HELLO = 1, SS_AUTH = 2, SS_CONNECT = 3, SS_TUNNEL = 4, SS_ERROR = 5 };

  SocksProxySocket(AsyncSocket* socket, const SocketAddress& proxy, const std::string& username,
                   const SecretText& password);

  int Connect(const SocketAddress& address) override;
  SocketAddress GetRemoteAddress() const override { return dest_; }
  int Close() override;
  ConnState GetState() const override;

 protected:
  void ProcessInput(char* data, std::size_t* length) override;
  void OnConnectEvent(AsyncSocket* socket) override;

 private:
  void SendHello();
  void SendAuth();
  void SendConnect();
  void Error(int error);

  SocketAddress proxy_;
  SocketAddress dest_;
  std::string user_;
  SecretText pass_;
  int state_ = SS_ERROR;
};

}  // namespace talk_base
