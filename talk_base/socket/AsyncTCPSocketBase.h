// Whole packets over a TCP stream: buffers output the socket could not take yet, and
// collects input until the framing (supplied by the subclass) finds complete packets.
#pragma once

#include <vector>

#include "talk_base/net/AsyncPacketSocket.h"

namespace talk_base {

// Lives on the thread whose socket server made the wrapped socket.
class AsyncTCPSocketBase : public AsyncPacketSocket {
 public:
  static constexpr std::size_t kBufferSize = 65538;  // one largest frame (2 + 65535) fits with room

  // Takes ownership; a listening socket accepts connections (backlog 5).
  AsyncTCPSocketBase(AsyncSocket* socket, bool listen);

  int SendTo(const void* data, std::size_t length, const SocketAddress& address) override;
  // Also forgets output not yet sent, so the socket can be used again.
  int Close() override;
  State GetState() const override;

 protected:
  // Removes the complete packets from the front of data and announces them; *length is
  // what is held before and after.
  virtual void ProcessInput(char* data, std::size_t* length) = 0;
  virtual void HandleIncomingConnection(AsyncSocket* socket) = 0;
  // Appends to the output and writes what the socket takes; error 10040 when it does not fit.
  virtual int SendRaw(const void* data, std::size_t length);

  // Writes the pending output once: the bytes sent, or the socket's result (0 or -1).
  int Flush();
  std::size_t output_pending() const { return output_count_; }
  char* output_buffer() { return output_.data(); }
  void set_output_pending(std::size_t count) { output_count_ = count; }
  bool listening() const { return listen_; }

 private:
  void OnConnectEvent(AsyncSocket* socket);
  void OnReadEvent(AsyncSocket* socket);
  void OnWriteEvent(AsyncSocket* socket);
  void OnCloseEvent(AsyncSocket* socket, int error);

  bool listen_;
  std::vector<char> input_;
  std::size_t input_count_ = 0;  // bytes held, at the front of input_
  std::vector<char> output_;
  std::size_t output_count_ = 0;  // bytes not yet taken by the socket, at the front of output_
};

}  // namespace talk_base
