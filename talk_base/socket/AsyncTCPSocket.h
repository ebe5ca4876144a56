// Packets over TCP, each framed by its length: 2 bytes big-endian, then that many bytes.
#pragma once

#include "talk_base/socket/AsyncTCPSocketBase.h"

namespace talk_base {

class AsyncTCPSocket : public AsyncTCPSocketBase {
 public:
  static constexpr std::size_t kPacketLenSize = 2;
  static constexpr std::size_t kMaxPacketSize = 65535;

  AsyncTCPSocket(AsyncSocket* socket, bool listen);  // takes ownership

  // One frame; -1 with 10040 when too long, and -1 with would-block (10035) while an
  // earlier frame is still being written: the caller sends again on SignalReadyToSend.
  int Send(const void* data, std::size_t length) override;

 protected:
  void ProcessInput(char* data, std::size_t* length) override;
  void HandleIncomingConnection(AsyncSocket* socket) override;
};

}  // namespace talk_base
