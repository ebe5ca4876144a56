// The transfer link's TCP socket over the base library's non-blocking socket: a write
// buffer that drains on write events, readiness passed on as signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/AsyncSocket.h"

namespace talk_base {
class AsyncSocket;
class SocketServer;
}  // namespace talk_base

// Lives on the transfer-link thread; its events come from that thread's socket server.
class OimSocket : public AsyncSocket, public sigslot::has_slots<> {
 public:
  // family 0 means IPv4. Without a server the current thread's is used at Connect.
  explicit OimSocket(int family = 0, talk_base::SocketServer* server = nullptr);
  ~OimSocket() override;

  int state() override { return state_; }
  int error() override { return 0; }
  int GetError() override { return last_send_error_; }  // the last real send error, else 0
  bool Connect(const talk_base::SocketAddress& address) override;
  bool Read(std::uint8_t* buffer, std::size_t size, std::size_t* count) override;
  // False when the socket refused the bytes with a real error (not "would block"); the
  // error number is then last_send_error().
  bool Write(const std::uint8_t* bytes, std::size_t length) override;
  bool Close() override;
  bool StartTls() override { return false; }

  int last_send_error() const { return last_send_error_; }
  std::size_t buffered() const { return write_buffer_.size(); }

 private:
  bool Flush();  // false on a real send error
  void OnReadEvent(talk_base::AsyncSocket*);
  void OnWriteEvent(talk_base::AsyncSocket*);
  void OnConnectEvent(talk_base::AsyncSocket*);
  void OnCloseEvent(talk_base::AsyncSocket*, int error);

  std::unique_ptr<talk_base::AsyncSocket> socket_;  // created at the first Connect
  talk_base::SocketServer* server_;                 // not owned: the thread's
  int state_ = STATE_CLOSED;
  std::vector<std::uint8_t> write_buffer_;          // bytes the socket has not taken yet
  int family_;
  int last_send_error_ = 0;
};
