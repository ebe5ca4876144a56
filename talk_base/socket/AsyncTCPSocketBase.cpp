/*
 * Carries packets over a TCP socket through two fixed buffers. Read events append to the input
 * buffer and hand it to the subclass's ProcessInput, which removes whole packets. SendRaw appends
 * to the output buffer, and Flush writes out what the socket accepts. Write events flush the rest
 * and raise ready-to-send only once the buffer is empty. A listening socket accepts on read events
 * instead of reading.
 */
#include "talk_base/socket/AsyncTCPSocketBase.h"

#include <cstring>

#include "platform/error_numbers.h"
#include "talk_base/base/logging.h"

namespace talk_base {

AsyncTCPSocketBase::AsyncTCPSocketBase(AsyncSocket* socket, bool listen)
    : AsyncPacketSocket(socket), listen_(listen), input_(kBufferSize), output_(kBufferSize) {
  socket->SignalConnectEvent.Connect(this, &AsyncTCPSocketBase::OnConnectEvent);
  socket->SignalReadEvent.Connect(this, &AsyncTCPSocketBase::OnReadEvent);
  socket->SignalWriteEvent.Connect(this, &AsyncTCPSocketBase::OnWriteEvent);
  socket->SignalCloseEvent.Connect(this, &AsyncTCPSocketBase::OnCloseEvent);
  // A failed Listen is only logged; the object is still built.
  if (listen && socket->Listen(5) < 0) {
    LOG(LS_ERROR) << "Listen() failed with error " << socket->GetError();
  }
}

int AsyncTCPSocketBase::SendTo(const void* data, std::size_t length, const SocketAddress& address) {
  // The connected peer is the only allowed destination; any other address fails with
  // not-connected.
  if (address == GetRemoteAddress()) return Send(data, length);
  SetError(platform::kWsaEnotconn);
  return -1;
}

int AsyncTCPSocketBase::Close() {
  // Drops any output not yet written.
  output_count_ = 0;
  return AsyncPacketSocket::Close();
}

AsyncPacketSocket::State AsyncTCPSocketBase::GetState() const {
  switch (socket()->GetState()) {
    // A listening socket that has not yet connected is reported as bound.
    case AsyncSocket::CS_CONNECTING: return listen_ ? STATE_BOUND : STATE_CONNECTING;
    case AsyncSocket::CS_CONNECTED: return STATE_CONNECTED;
    default: return STATE_CLOSED;
  }
}

int AsyncTCPSocketBase::SendRaw(const void* data, std::size_t length) {
  // A write that does not fit is refused whole, so the buffer never holds half a write.
  if (output_count_ + length > output_.size()) {
    SetError(platform::kWsaEmsgsize);
    return -1;
  }
  std::memcpy(output_.data() + output_count_, data, length);
  output_count_ += length;
  return Flush();
}

int AsyncTCPSocketBase::Flush() {
  const int sent = socket()->Send(output_.data(), output_count_);
  // On zero or an error the bytes stay buffered for the next write event.
  if (sent <= 0) return sent;
  if (static_cast<std::size_t>(sent) > output_count_) return -1;  // a socket that claims too much
  output_count_ -= static_cast<std::size_t>(sent);
  // Moves the unsent bytes to the front of the buffer.
  std::memmove(output_.data(), output_.data() + sent, output_count_);
  return sent;
}

void AsyncTCPSocketBase::OnConnectEvent(AsyncSocket*) { SignalConnect(this); }

void AsyncTCPSocketBase::OnReadEvent(AsyncSocket*) {
  if (listen_) {
    SocketAddress from;
    AsyncSocket* accepted = socket()->Accept(&from);
    if (accepted == nullptr) {
      LOG(LS_ERROR) << "TCP accept failed with error " << socket()->GetError();
      return;
    }
    HandleIncomingConnection(accepted);
    return;
  }
  // Reads only into the free tail of the input buffer.
  const int length = socket()->Recv(input_.data() + input_count_, input_.size() - input_count_);
  if (length < 0) {
    if (!IsBlockingError(*socket())) LOG(LS_ERROR) << "Recv() returned error: " << socket()->GetError();
    return;
  }
  input_count_ += static_cast<std::size_t>(length);
  const std::weak_ptr<void> alive = LifetimeToken();
  // ProcessInput shifts out the bytes it consumed and lowers input_count_ to match.
  ProcessInput(input_.data(), &input_count_);
  if (alive.expired()) return;  // a packet's receiver deleted this socket
  // A full buffer that still holds no complete packet is discarded entirely.
  if (input_count_ >= input_.size()) {
    LOG(LS_ERROR) << "input buffer overflow";
    input_count_ = 0;
  }
}

void AsyncTCPSocketBase::OnWriteEvent(AsyncSocket*) {
  if (output_count_ > 0) {
    Flush();
    // While bytes remain, ready-to-send is held back until a later write event.
    if (output_count_ > 0) return;
  }
  SignalReadyToSend(this);
}

void AsyncTCPSocketBase::OnCloseEvent(AsyncSocket*, int error) { SignalClose(this, error); }

}  // namespace talk_base
