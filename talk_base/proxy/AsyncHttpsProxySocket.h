// Opens a tunnel through an HTTP proxy with a CONNECT request, answering the proxy's
// authentication challenges; the user connects to the final destination and hears the
// connect event once the tunnel stands.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "talk_base/base/SecretText.h"
#include "talk_base/net/SocketAddress.h"
#include "talk_base/proxy/BufferedReadAdapter.h"

namespace talk_base {

class HttpAuthState;

// Lives on the thread of the wrapped socket's socket server.
class AsyncHttpsProxySocket : public BufferedReadAdapter {
 public:
  enum ProxyState {
    PS_INIT = 0,
    PS_LEADER = 1,
    PS_AUTHENTICATE = 2,
    PS_SKIP_HEADERS = 3,
    PS_ERROR_HEADERS = 4,
    PS_TUNNEL_HEADERS = 5,
    PS_SKIP_BODY = 6,
    PS_TUNNEL = 7,
    PS_WAIT_CLOSE = 8,
    PS_ERROR = 9,
  };

  AsyncHttpsProxySocket(AsyncSocket* socket, const std::string& user_agent, const SocketAddress& proxy,
                        const std::string& username, const SecretText& password);
  ~AsyncHttpsProxySocket() override;

  // Tunnel with CONNECT even to port 80, where the proxy would otherwise serve as a
  // plain HTTP proxy.
  void SetForceConnect(bool force) { force_connect_ = force; }

  int Connect(const SocketAddress& address) override;
  SocketAddress GetRemoteAddress() const override { return dest_; }
  int Close() override;
  ConnState GetState() const override;
  int proxy_state() const { return state_; }

 protected:
  void ProcessInput(char* data, std::size_t* length) override;
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int error) override;

 private:
  void SendRequest();
  void ProcessLine(const std::string& line);
  void EndResponse();
  void Error(int error);

  SocketAddress proxy_;
  SocketAddress dest_;
  std::string agent_;
  std::string user_;
  std::string headers_;  // extra headers of the next request: one Proxy-Authorization line
  SecretText pass_;
  bool force_connect_ = false;
  std::size_t content_length_ = 0;  // 407 body bytes still to skip
  int defer_error_ = 0;
  bool expect_close_ = true;
  int state_ = PS_ERROR;
  HttpAuthState* context_ = nullptr;  // owned; kept across the challenges of one tunnel
  std::string unknown_mechanisms_;
};

}  // namespace talk_base
