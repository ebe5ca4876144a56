// Wraps one socket, which it owns, and presents the same interface: every call goes to
// the wrapped socket, and its events come back as the adapter's own. Proxy, logging and
// stream adapters override the handlers.
#pragma once

#include <memory>

#include "talk_base/net/AsyncSocket.h"

namespace talk_base {

class AsyncSocketAdapter : public AsyncSocket, public sigslot::has_slots<> {
 public:
  explicit AsyncSocketAdapter(AsyncSocket* socket);  // takes ownership; null is allowed
  ~AsyncSocketAdapter() override;

  // Deletes the socket held before and listens to the new one.
  void Attach(AsyncSocket* socket);
  AsyncSocket* socket() const { return socket_.get(); }

  SocketAddress GetLocalAddress() const override { return socket_->GetLocalAddress(); }
  SocketAddress GetRemoteAddress() const override { return socket_->GetRemoteAddress(); }
  int Bind(const SocketAddress& address) override { return socket_->Bind(address); }
  int Connect(const SocketAddress& address) override { return socket_->Connect(address); }
  int Send(const void* data, std::size_t length) override { return socket_->Send(data, length); }
  int SendTo(const void* data, std::size_t length, const SocketAddress& address) override {
    return socket_->SendTo(data, length, address);
  }
  int Recv(void* buffer, std::size_t capacity) override { return socket_->Recv(buffer, capacity); }
  int RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) override {
    return socket_->RecvFrom(buffer, capacity, from);
  }
  int Listen(int backlog) override { return socket_->Listen(backlog); }
  AsyncSocket* Accept(SocketAddress* from) override { return socket_->Accept(from); }
  int Close() override { return socket_->Close(); }
  int GetError() const override { return socket_->GetError(); }
  void SetError(int error) override { socket_->SetError(error); }
  ConnState GetState() const override { return socket_->GetState(); }
  int EstimateMTU(std::uint16_t* mtu) override { return socket_->EstimateMTU(mtu); }
  int GetOption(Option option, int* value) override { return socket_->GetOption(option, value); }
  int SetOption(Option option, int value) override { return socket_->SetOption(option, value); }

 protected:
  // By default each re-raises the event with the adapter as its socket.
  virtual void OnConnectEvent(AsyncSocket* socket);
  virtual void OnReadEvent(AsyncSocket* socket);
  virtual void OnWriteEvent(AsyncSocket* socket);
  virtual void OnCloseEvent(AsyncSocket* socket, int error);

 private:
  std::unique_ptr<AsyncSocket> socket_;
};

}  // namespace talk_base
