/*
 * Wraps a socket to log its traffic: each send or receive that moves bytes goes to LogBuffer with
 * the shared state lms_, and a close from either side flushes that state and logs the close before
 * passing it on.
 */
#include "talk_base/socket/LoggingSocketAdapter.h"

namespace talk_base {

LoggingSocketAdapter::LoggingSocketAdapter(AsyncSocket* socket, LogSeverity level, const char* label, bool hex_mode)
    : AsyncSocketAdapter(socket), level_(level), label_(std::string("[") + label + "]"), hex_mode_(hex_mode) {}

void LoggingSocketAdapter::Dump(bool input, const void* data, int result) {
  // Failures and zero-byte results log nothing; the count actually moved, not the requested
  // length, is dumped.
  if (result > 0) LogBuffer(level_, label_.c_str(), input, data, static_cast<std::size_t>(result), hex_mode_, &lms_);
}

void LoggingSocketAdapter::FlushDumps() {
  // The empty calls, output then input, run before each close is logged, so the last traffic
  // appears ahead of the close line.
  LogBuffer(level_, label_.c_str(), false, nullptr, 0, hex_mode_, &lms_);
  LogBuffer(level_, label_.c_str(), true, nullptr, 0, hex_mode_, &lms_);
}

int LoggingSocketAdapter::Send(const void* data, std::size_t length) {
  const int result = AsyncSocketAdapter::Send(data, length);
  Dump(false, data, result);
  return result;
}

int LoggingSocketAdapter::SendTo(const void* data, std::size_t length, const SocketAddress& address) {
  const int result = AsyncSocketAdapter::SendTo(data, length, address);
  Dump(false, data, result);
  return result;
}

int LoggingSocketAdapter::Recv(void* buffer, std::size_t capacity) {
  const int result = AsyncSocketAdapter::Recv(buffer, capacity);
  Dump(true, buffer, result);
  return result;
}

int LoggingSocketAdapter::RecvFrom(void* buffer, std::size_t capacity, SocketAddress* from) {
  const int result = AsyncSocketAdapter::RecvFrom(buffer, capacity, from);
  Dump(true, buffer, result);
  return result;
}

int LoggingSocketAdapter::Close() {
  FlushDumps();
  LOG_V(level_) << label_ << " Closed locally";
  return AsyncSocketAdapter::Close();
}

void LoggingSocketAdapter::OnConnectEvent(AsyncSocket*) {
  LOG_V(level_) << label_ << " Connected";
  // Re-raised with this adapter as sender, so listeners see the wrapper rather than the inner
  // socket.
  SignalConnectEvent(this);
}

void LoggingSocketAdapter::OnCloseEvent(AsyncSocket*, int error) {
  FlushDumps();
  LOG_V(level_) << label_ << " Closed with error: " << error;
  SignalCloseEvent(this, error);
}

}  // namespace talk_base
