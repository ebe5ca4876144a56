// Datagrams over a UDP socket: each read event delivers one datagram as one packet.
#pragma once

#include <vector>

#include "talk_base/net/AsyncPacketSocket.h"

namespace talk_base {

// Lives on the thread whose socket server made the wrapped socket.
class AsyncUDPSocket : public AsyncPacketSocket {
 public:
  static constexpr std::size_t kBufferSize = 65536;

  explicit AsyncUDPSocket(AsyncSocket* socket);  // takes ownership

  int Send(const void* data, std::size_t length) override { return socket()->Send(data, length); }
  int SendTo(const void* data, std::size_t length, const SocketAddress& address) override {
    return socket()->SendTo(data, length, address);
  }
  State GetState() const override { return STATE_BOUND; }

 private:
  void OnReadEvent(AsyncSocket* socket);
  void OnWriteEvent(AsyncSocket* socket);

  std::vector<char> buffer_;
};

}  // namespace talk_base
