// A socket that sends and receives whole packets: datagrams over UDP, length-framed
// packets over TCP. It owns the socket it wraps.
#pragma once

#include <cstddef>
#include <memory>

#include "talk_base/net/AsyncSocket.h"

namespace talk_base {

class AsyncPacketSocket : public sigslot::has_slots<> {
 public:
  enum State { STATE_CLOSED = 0, STATE_BINDING = 1, STATE_BOUND = 2, STATE_CONNECTING = 3, STATE_CONNECTED = 4 };

  explicit AsyncPacketSocket(AsyncSocket* socket) : socket_(socket) {}
  AsyncPacketSocket(const AsyncPacketSocket&) = delete;
  AsyncPacketSocket& operator=(const AsyncPacketSocket&) = delete;
  ~AsyncPacketSocket() override = default;

  virtual SocketAddress GetLocalAddress() const { return socket_->GetLocalAddress(); }
  virtual SocketAddress GetRemoteAddress() const { return socket_->GetRemoteAddress(); }
  virtual int Send(const void* data, std::size_t length) = 0;
  virtual int SendTo(const void* data, std::size_t length, const SocketAddress& address) = 0;
  virtual int Close() { return socket_->Close(); }
  virtual State GetState() const = 0;
  virtual int GetOption(AsyncSocket::Option option, int* value) { return socket_->GetOption(option, value); }
  virtual int SetOption(AsyncSocket::Option option, int value) { return socket_->SetOption(option, value); }
  virtual int GetError() const { return socket_->GetError(); }
  virtual void SetError(int error) { socket_->SetError(error); }

  AsyncSocket* socket() const { return socket_.get(); }

  // The data points into the socket's own buffer and is valid only during the signal.
  sigslot::signal4<AsyncPacketSocket*, const char*, std::size_t, const SocketAddress&> SignalReadPacket;
  sigslot::signal1<AsyncPacketSocket*> SignalReadyToSend;
  sigslot::signal2<AsyncPacketSocket*, const SocketAddress&> SignalAddressReady;
  sigslot::signal1<AsyncPacketSocket*> SignalConnect;
  sigslot::signal2<AsyncPacketSocket*, int> SignalClose;
  // The receiver owns the new packet socket.
  sigslot::signal2<AsyncPacketSocket*, AsyncPacketSocket*> SignalNewConnection;

 protected:
  // Expires when this object is destroyed: a handler that emits and may be deleted by the
  // receiver checks it before touching a member again.
  std::weak_ptr<void> LifetimeToken() const { return lifetime_; }

 private:
  std::unique_ptr<AsyncSocket> socket_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace talk_base
