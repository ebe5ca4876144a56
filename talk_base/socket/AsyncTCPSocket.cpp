#include "talk_base/socket/AsyncTCPSocket.h"

#include <cstring>

#include "platform/error_numbers.h"

namespace talk_base {

AsyncTCPSocket::AsyncTCPSocket(AsyncSocket* socket, bool listen) : AsyncTCPSocketBase(socket, listen) {}

int AsyncTCPSocket::Send(const void* data, std::size_t length) {
  if (length > kMaxPacketSize) {
    SetError(platform::kWsaEmsgsize);
    return -1;
  }
  if (output_pending() != 0) {
    // Reporting it sent would lose it silently; the write event tells when to retry.
    SetError(platform::kWsaEwouldblock);
    return -1;
  }
  char* out = output_buffer();
  out[0] = static_cast<char>(length >> 8);
  out[1] = static_cast<char>(length & 0xFF);
  std::memcpy(out + kPacketLenSize, data, length);
  set_output_pending(kPacketLenSize + length);
  const int sent = Flush();
  if (sent > 0) return static_cast<int>(length);  // the rest goes out on write events
  set_output_pending(0);
  return sent;
}

void AsyncTCPSocket::ProcessInput(char* data, std::size_t* length) {
  const SocketAddress remote = GetRemoteAddress();
  const std::weak_ptr<void> alive = LifetimeToken();
  std::size_t start = 0;
  while (*length - start >= kPacketLenSize) {
    const std::size_t packet = (static_cast<std::uint8_t>(data[start]) << 8) | static_cast<std::uint8_t>(data[start + 1]);
    if (*length - start < kPacketLenSize + packet) break;
    SignalReadPacket(this, data + start + kPacketLenSize, packet, remote);
    if (alive.expired()) return;  // the receiver deleted this socket and its buffer
    start += kPacketLenSize + packet;
  }
  // One move for all packets taken, so a burst of small frames costs no quadratic copying.
  std::memmove(data, data + start, *length - start);
  *length -= start;
}

void AsyncTCPSocket::HandleIncomingConnection(AsyncSocket* socket) {
  auto* connection = new AsyncTCPSocket(socket, false);
  if (SignalNewConnection.IsEmpty()) {  // nobody would own it
    delete connection;
    return;
  }
  const std::weak_ptr<void> connection_alive = connection->LifetimeToken();
  SignalNewConnection(this, connection);
  // Data that came with the connection raises no event of its own: read it now, unless
  // the receiver has already dropped the connection.
  if (!connection_alive.expired()) socket->SignalReadEvent(socket);
}

}  // namespace talk_base
