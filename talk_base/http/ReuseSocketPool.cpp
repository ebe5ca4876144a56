/*
 * ReuseSocketPool keeps a single socket stream and lends it again when it is still open to the
 * same remote address; otherwise it closes the socket and reconnects it. While a stream is lent
 * out, the pool does not listen to its events. When the stream is returned, the pool subscribes
 * again and closes it if it turns readable or closed while idle. checked_out_ and the signal
 * connection together mark who owns the stream at a given moment.
 */
#include "talk_base/http/ReuseSocketPool.h"

#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/net/AsyncSocket.h"
#include "talk_base/socket/SocketStreamAdapter.h"

namespace talk_base {

ReuseSocketPool::ReuseSocketPool(SocketFactory* factory) : factory_(factory) {}

ReuseSocketPool::~ReuseSocketPool() = default;

ByteStream* ReuseSocketPool::RequestConnectedStream(const SocketAddress& remote, int* error) {
  if (!stream_) {
    LOG(LS_VERBOSE) << "talk_base::ReuseSocketPool::RequestConnectedStream: Creating new socket";
    // A remote with no family falls back to family 2.
    const int family = remote.Family() != 0 ? static_cast<int>(remote.Family()) : 2;
    AsyncSocket* socket = factory_->CreateAsyncSocket(family, 1);
    if (socket == nullptr) {
      if (error != nullptr) *error = -1;
      return nullptr;
    }
    stream_ = std::make_unique<SocketStreamAdapter>(socket);
  }
  if (stream_->GetState() == StreamState::Open && remote == remote_) {
    LOG(LS_VERBOSE) << "talk_base::ReuseSocketPool::RequestConnectedStream: Reusing connection to: " << remote;
  } else {
    remote_ = remote;
    // The same socket is closed and reconnected rather than recreated, so stream_ keeps wrapping
    // one socket for the pool's whole life.
    stream_->Close();
    AsyncSocket* socket = stream_->GetSocket();
    // A blocking error means the connect is still in progress, so the stream is lent out while it
    // is connecting.
    if (socket->Connect(remote) != 0 && !IsBlockingError(*socket)) {
      if (error != nullptr) *error = socket->GetError();
      return nullptr;
    }
    LOG(LS_VERBOSE) << "talk_base::ReuseSocketPool::RequestConnectedStream: Opening connection to: " << remote;
  }
  // The pool stops listening to the stream's events while a transaction has it.
  // ReturnConnectedStream connects the handler again.
  stream_->SignalEvent.Disconnect(this);
  checked_out_ = true;
  if (error != nullptr) *error = 0;
  return stream_.get();
}

void ReuseSocketPool::ReturnConnectedStream(ByteStream* stream) {
  if (stream != stream_.get()) return;
  checked_out_ = false;
  stream_->SignalEvent.Connect(this, &ReuseSocketPool::OnStreamEvent);
}

void ReuseSocketPool::OnStreamEvent(ByteStream* stream, int events, int error) {
  if (stream != stream_.get() || checked_out_) return;
  // An event that is only SE_WRITE is ignored; SE_WRITE combined with other bits goes on to the
  // checks below.
  if (events == SE_WRITE) {
    LOG(LS_VERBOSE) << "talk_base::ReuseSocketPool::OnStreamEvent: Pooled Socket unexpectedly writable: ignoring";
    return;
  }
  if (events & SE_CLOSE) {
    LOG(LS_VERBOSE) << "talk_base::ReuseSocketPool::OnStreamEvent: Connection closed with error: " << ErrorNumberText(error);
  } else {
    // The event that finished the last transaction also reaches us when the stream comes
    // back during it; only a stream that really has something to read is closed.
    char byte = 0;
    // Any result other than Block, meaning data, end of stream or an error, falls through and
    // closes the stream.
    if (stream_->Read(&byte, 1, nullptr, nullptr) == StreamResult::Block) return;
    LOG(LS_VERBOSE) << "talk_base::ReuseSocketPool::OnStreamEvent: Pooled Socket unexpectedly readable: closing";
  }
  // After this the state is no longer Open, so the next request reconnects.
  stream_->Close();
}

}  // namespace talk_base
