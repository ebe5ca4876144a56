/*
 * Wraps an owned AsyncSocket in the ByteStream interface. Read and Write pass through to Recv and
 * Send and map the socket's results to stream results, and the four socket signals connected in
 * Attach are forwarded as SignalEvent with the matching stream flags. GetState follows the
 * socket's connection state, and with no socket the stream reads as closed and every operation
 * fails.
 */
#include "talk_base/socket/SocketStreamAdapter.h"

namespace talk_base {

SocketStreamAdapter::SocketStreamAdapter(AsyncSocket* socket) { Attach(socket); }

SocketStreamAdapter::~SocketStreamAdapter() = default;

// Resetting deletes the socket held before; a null socket leaves the adapter empty and
// unconnected.
void SocketStreamAdapter::Attach(AsyncSocket* socket) {
  socket_.reset(socket);
  if (socket == nullptr) return;
  socket->SignalConnectEvent.Connect(this, &SocketStreamAdapter::OnConnectEvent);
  socket->SignalReadEvent.Connect(this, &SocketStreamAdapter::OnReadEvent);
  socket->SignalWriteEvent.Connect(this, &SocketStreamAdapter::OnWriteEvent);
  socket->SignalCloseEvent.Connect(this, &SocketStreamAdapter::OnCloseEvent);
}

StreamState SocketStreamAdapter::GetState() const {
  if (socket_ == nullptr) return StreamState::Closed;
  switch (socket_->GetState()) {
    case AsyncSocket::CS_CONNECTING: return StreamState::Opening;
    case AsyncSocket::CS_CONNECTED: return StreamState::Open;
    // CS_CLOSED and any other state count as closed.
    default: return StreamState::Closed;
  }
}

StreamResult SocketStreamAdapter::Read(void* buffer, std::size_t length, std::size_t* read, int* error) {
  if (socket_ == nullptr) return StreamResult::Error;
  const int result = socket_->Recv(buffer, length);
  if (result < 0) {
    // A would-block result is Block and leaves *error untouched; only a real failure copies the
    // socket's error out.
    if (IsBlockingError(*socket_)) return StreamResult::Block;
    if (error != nullptr) *error = socket_->GetError();
    return StreamResult::Error;
  }
  // Zero bytes for a non-empty request is the peer's end; a zero-length read gives Success with
  // *read set to 0.
  if (result == 0 && length > 0) return StreamResult::EndOfStream;
  if (read != nullptr) *read = static_cast<std::size_t>(result);
  return StreamResult::Success;
}

StreamResult SocketStreamAdapter::Write(const void* data, std::size_t length, std::size_t* written, int* error) {
  if (socket_ == nullptr) return StreamResult::Error;
  const int result = socket_->Send(data, length);
  if (result < 0) {
    if (IsBlockingError(*socket_)) return StreamResult::Block;
    if (error != nullptr) *error = socket_->GetError();
    return StreamResult::Error;
  }
  if (written != nullptr) *written = static_cast<std::size_t>(result);
  return StreamResult::Success;
}

// Closes the socket but keeps the object, which Attach or the destructor deletes.
void SocketStreamAdapter::Close() {
  if (socket_ != nullptr) socket_->Close();
}

// A finished connect also reports read and write, so the listener tries both at once.
void SocketStreamAdapter::OnConnectEvent(AsyncSocket*) { SignalEvent(this, SE_OPEN | SE_READ | SE_WRITE, 0); }
void SocketStreamAdapter::OnReadEvent(AsyncSocket*) { SignalEvent(this, SE_READ, 0); }
void SocketStreamAdapter::OnWriteEvent(AsyncSocket*) { SignalEvent(this, SE_WRITE, 0); }
void SocketStreamAdapter::OnCloseEvent(AsyncSocket*, int error) { SignalEvent(this, SE_CLOSE, error); }

}  // namespace talk_base
