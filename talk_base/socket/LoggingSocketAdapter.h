// Writes every byte a socket sends and receives into the log, through the
// privacy-filtered dump, with its connects and closes.
#pragma once

#include <cstddef>
#include <string>

#include "talk_base/base/logging.h"
#include "talk_base/socket/AsyncSocketAdapter.h"

namespace talk_base {

// Lives on the thread of the wrapped socket's socket server.
class LoggingSocketAdapter : public AsyncSocketAdapter {
 public:
  LoggingSocketAdapter(AsyncSocket* socket, LogSeverity level, const char* label, bool hex_mode = false);

  int Send(const void* data, std::size_t length) override;
  int SendTo(const void* data, std::size_t length, const SocketAddress& address) override;
  int Recv(void* buffer, std::size_t capacity) override;
  int RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) override;
  int Close() override;

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int error) override;

 private:
  void Dump(bool input, const void* data, int result);
  void FlushDumps();

  LogSeverity level_;
  std::string label_;  // "[label]"
  bool hex_mode_;
  LogBufferState lms_;
};

}  // namespace talk_base
