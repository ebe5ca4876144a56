/*
 * Holds the wrapped socket and re-raises its four events as the adapter's own, so listeners see
 * the adapter rather than the socket beneath it.
 */
#include "talk_base/socket/AsyncSocketAdapter.h"

namespace talk_base {

AsyncSocketAdapter::AsyncSocketAdapter(AsyncSocket* socket) { Attach(socket); }

AsyncSocketAdapter::~AsyncSocketAdapter() = default;

void AsyncSocketAdapter::Attach(AsyncSocket* socket) {
  // Deletes any socket held before.
  socket_.reset(socket);
  // A null socket is held but nothing is connected.
  if (socket == nullptr) return;
  socket->SignalConnectEvent.Connect(this, &AsyncSocketAdapter::OnConnectEvent);
  socket->SignalReadEvent.Connect(this, &AsyncSocketAdapter::OnReadEvent);
  socket->SignalWriteEvent.Connect(this, &AsyncSocketAdapter::OnWriteEvent);
  socket->SignalCloseEvent.Connect(this, &AsyncSocketAdapter::OnCloseEvent);
}

// Subclasses override these handlers to act on an event before or instead of passing it on.
void AsyncSocketAdapter::OnConnectEvent(AsyncSocket*) { SignalConnectEvent(this); }
void AsyncSocketAdapter::OnReadEvent(AsyncSocket*) { SignalReadEvent(this); }
void AsyncSocketAdapter::OnWriteEvent(AsyncSocket*) { SignalWriteEvent(this); }
void AsyncSocketAdapter::OnCloseEvent(AsyncSocket*, int error) { SignalCloseEvent(this, error); }

}  // namespace talk_base
