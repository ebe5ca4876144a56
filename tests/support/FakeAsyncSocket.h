// An in-memory AsyncSocket for tests of the layers above sockets: it records what is
// sent, hands out scripted input, can take only part of a write or refuse it (would
// block), and lets the test raise its four events.
#pragma once

#include <deque>
#include <string>

#include "talk_base/net/AsyncSocket.h"

namespace test_support {

class FakeAsyncSocket : public talk_base::AsyncSocket {
 public:
  FakeAsyncSocket() = default;
  ~FakeAsyncSocket() override { *destroyed_flag = true; }

  // What the test controls.
  std::string sent;                            // every byte taken by Send, in order
  std::size_t send_limit = std::string::npos;  // most bytes one Send takes; 0 = would block
  std::deque<std::string> input;               // one chunk per Recv; empty = would block
  bool end_of_stream = false;                  // Recv gives 0 once the input is used up
  int recv_error = 0;                          // when set, Recv fails with it
  ConnState state = CS_CONNECTED;
  talk_base::SocketAddress local{"127.0.0.1", 1000};
  talk_base::SocketAddress remote{"127.0.0.1", 2000};
  int error = 0;
  int listen_result = 0;
  int listen_backlog = -1;
  int closes = 0;
  std::deque<talk_base::AsyncSocket*> pending_accepts;  // handed out by Accept, owned by the taker
  bool* destroyed_flag = &destroyed_sink_;            // set true by the destructor

  void RaiseRead() { SignalReadEvent(this); }
  void RaiseWrite() { SignalWriteEvent(this); }
  void RaiseConnect() { SignalConnectEvent(this); }
  void RaiseClose(int code) { SignalCloseEvent(this, code); }

  talk_base::SocketAddress GetLocalAddress() const override { return local; }
  talk_base::SocketAddress GetRemoteAddress() const override { return remote; }
  int Bind(const talk_base::SocketAddress& address) override {
    local = address;
    return 0;
  }
  int Connect(const talk_base::SocketAddress& address) override {
    remote = address;
    state = CS_CONNECTING;
    return 0;
  }
  int Send(const void* data, std::size_t length) override;
  int SendTo(const void* data, std::size_t length, const talk_base::SocketAddress&) override {
    return Send(data, length);
  }
  int Recv(void* buffer, std::size_t capacity) override;
  int RecvFrom(void* buffer, std::size_t capacity, talk_base::SocketAddress* from) override {
    if (from != nullptr) *from = remote;
    return Recv(buffer, capacity);
  }
  int Listen(int backlog) override {
    listen_backlog = backlog;
    if (listen_result == 0) state = CS_CONNECTING;
    return listen_result;
  }
  talk_base::AsyncSocket* Accept(talk_base::SocketAddress* from) override;
  int Close() override {
    ++closes;
    state = CS_CLOSED;
    return 0;
  }
  int GetError() const override { return error; }
  void SetError(int e) override { error = e; }
  ConnState GetState() const override { return state; }
  int EstimateMTU(std::uint16_t*) override { return -1; }
  int GetOption(Option, int*) override { return -1; }
  int SetOption(Option, int) override { return -1; }

 private:
  bool destroyed_sink_ = false;
};

}  // namespace test_support
