// The socket an auto-detecting SslSocketFactory hands out: on Connect it finds the
// proxy for the destination on a worker, then builds the real socket stack and
// connects it; the user hears one connect or close event as for any socket.
#pragma once

#include <string>

#include "talk_base/socket/AsyncSocketAdapter.h"

namespace talk_base {

class AutoDetectProxy;
class SignalThread;
class SslSocketFactory;

// Lives on the thread that calls Connect, which also destroys it; destroying it while
// the detection runs abandons the detection.
class ProxySocketAdapter : public AsyncSocketAdapter {
 public:
  ProxySocketAdapter(SslSocketFactory* factory, int family, int type);
  ~ProxySocketAdapter() override;

  int Connect(const SocketAddress& address) override;
  SocketAddress GetRemoteAddress() const override { return remote_; }
  SocketAddress GetLocalAddress() const override;
  int Send(const void* data, std::size_t length) override;
  int Recv(void* buffer, std::size_t capacity) override;
  int Close() override;
  int GetError() const override;
  void SetError(int error) override;
  ConnState GetState() const override;

 private:
  void OnProxyDetectionComplete(SignalThread* thread);
  void StopDetection();

  SslSocketFactory* factory_;  // not owned; outlives its sockets
  int family_;
  int type_;
  SocketAddress remote_;
  AutoDetectProxy* detect_ = nullptr;  // running detection, released or destroyed by us
  int error_ = 10049;                  // while there is neither socket nor detection
};

}  // namespace talk_base
