/*
 * Adapts a datagram socket to the packet interface: each read event pulls one datagram into a
 * fixed buffer and raises it as one packet, and each write event is passed on as ready-to-send.
 */
#include "talk_base/socket/AsyncUDPSocket.h"

#include "talk_base/base/logging.h"

namespace talk_base {

AsyncUDPSocket::AsyncUDPSocket(AsyncSocket* socket) : AsyncPacketSocket(socket), buffer_(kBufferSize) {
  socket->SignalReadEvent.Connect(this, &AsyncUDPSocket::OnReadEvent);
  socket->SignalWriteEvent.Connect(this, &AsyncUDPSocket::OnWriteEvent);
}

void AsyncUDPSocket::OnReadEvent(AsyncSocket*) {
  SocketAddress remote;
  const int length = socket()->RecvFrom(buffer_.data(), buffer_.size(), &remote);
  if (length < 0) {
    LOG(LS_INFO) << "AsyncUDPSocket[" << GetLocalAddress().HostPortString() << "] "
                 << "receive failed with error " << socket()->GetError();
    return;
  }
  // The same buffer is reused for every datagram, so a listener must copy any bytes it keeps past
  // this signal.
  SignalReadPacket(this, buffer_.data(), static_cast<std::size_t>(length), remote);
}

void AsyncUDPSocket::OnWriteEvent(AsyncSocket*) { SignalReadyToSend(this); }

}  // namespace talk_base
