// What the two asynchronous sockets over a system socket (the socket server's and the UI
// thread's) share: the descriptor, the last error in Winsock numbers, the connection
// state, and the calls that only hand the descriptor to the system. How each waits for
// its events, connects and closes stays its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "talk_base/net/AsyncSocket.h"

namespace talk_base {

class SystemSocket : public AsyncSocket, public sigslot::has_slots<> {
 public:
  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Bind(const SocketAddress& address) override;
  int Send(const void* data, std::size_t length) override { return DoSend(data, length, nullptr); }
  int SendTo(const void* data, std::size_t length, const SocketAddress& address) override {
    return DoSend(data, length, &address);
  }
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return state_; }
  int EstimateMTU(std::uint16_t* mtu) override;
  int GetOption(Option option, int* value) override;
  int SetOption(Option option, int value) override;

  int descriptor() const { return fd_; }

 protected:
  explicit SystemSocket(int fd = -1) : fd_(fd) {}
  // to: null when connected.
  virtual int DoSend(const void* data, std::size_t length, const SocketAddress* to) = 0;

  int fd_ = -1;  // -1 while closed
  int error_ = 0;
  ConnState state_ = CS_CLOSED;
};

}  // namespace talk_base
