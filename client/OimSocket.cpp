/*
 * Adapts a base-library non-blocking socket to the transfer link's socket interface. Connect
 * creates and wires the inner socket once. Write appends to a buffer that Flush drains as far as
 * the socket will take. The inner socket's read, connect and close events come back as this
 * object's signals, and its write events trigger another Flush. state_ changes only on the connect
 * and close events and in Close.
 */
#include "client/OimSocket.h"

#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/net/AsyncSocket.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/thread/Thread.h"

namespace {
constexpr int kFamilyIPv4 = 2;
constexpr int kTypeStream = 1;
}  // namespace

OimSocket::OimSocket(int family, talk_base::SocketServer* server) : server_(server), family_(family) {
  write_buffer_.reserve(4096);
}

OimSocket::~OimSocket() {
  Close();
  socket_.reset();
}

bool OimSocket::Connect(const talk_base::SocketAddress& address) {
  if (socket_ == nullptr) {
    talk_base::SocketServer* server = server_;
    if (server == nullptr && talk_base::Thread::Current() != nullptr) server = talk_base::Thread::Current()->SocketServer();
    if (server == nullptr) return false;
    socket_.reset(server->CreateAsyncSocket(family_ == 0 ? kFamilyIPv4 : family_, kTypeStream));
    if (socket_ == nullptr) return false;
    socket_->SignalReadEvent.Connect(this, &OimSocket::OnReadEvent);
    socket_->SignalWriteEvent.Connect(this, &OimSocket::OnWriteEvent);
    socket_->SignalConnectEvent.Connect(this, &OimSocket::OnConnectEvent);
    socket_->SignalCloseEvent.Connect(this, &OimSocket::OnCloseEvent);
  }
  // A non-blocking connect still in progress fails with a blocking error, which counts as success
  // here; the outcome arrives later through OnConnectEvent.
  if (socket_->Connect(address) < 0) return talk_base::IsBlockingError(*socket_);
  return true;
}

bool OimSocket::Read(std::uint8_t* buffer, std::size_t size, std::size_t* count) {
  if (socket_ == nullptr) return false;
  const int got = socket_->Recv(buffer, size);
  // Zero, from a closed peer or an empty read, and negative results both return false, and *count
  // is left unchanged.
  if (got < 1) return false;
  *count = static_cast<std::size_t>(got);
  return true;
}

bool OimSocket::Write(const std::uint8_t* bytes, std::size_t length) {
  write_buffer_.insert(write_buffer_.end(), bytes, bytes + length);
  return Flush();
}

bool OimSocket::Flush() {
  if (socket_ == nullptr) return write_buffer_.empty();
  std::size_t sent_total = 0;
  bool ok = true;
  // Example: with 10 bytes buffered, Send takes 6 and then would block. sent_total is 6, the loop
  // breaks, and the erase below leaves the last 4 bytes for the next OnWriteEvent.
  while (sent_total < write_buffer_.size()) {
    const int sent = socket_->Send(write_buffer_.data() + sent_total, write_buffer_.size() - sent_total);
    if (sent < 1) {
      if (!talk_base::IsBlockingError(*socket_)) {
        last_send_error_ = socket_->GetError();
        LOG(LS_ERROR) << "Send error: " << talk_base::ErrorNumberText(last_send_error_);
        ok = false;
      }
      break;  // what is left goes on the next write event
    }
    sent_total += static_cast<std::size_t>(sent);
  }
  write_buffer_.erase(write_buffer_.begin(), write_buffer_.begin() + static_cast<std::ptrdiff_t>(sent_total));
  return ok;
}

bool OimSocket::Close() {
  // Only an open socket is closed; if the inner Close fails, state_ stays open and nothing is
  // emitted.
  if (state_ != STATE_OPEN || socket_ == nullptr || socket_->Close() != 0) return false;
  state_ = STATE_CLOSED;
  SignalClosed();
  return true;
}

void OimSocket::OnReadEvent(talk_base::AsyncSocket*) { SignalRead(); }

void OimSocket::OnWriteEvent(talk_base::AsyncSocket*) { Flush(); }

void OimSocket::OnConnectEvent(talk_base::AsyncSocket*) {
  state_ = STATE_OPEN;
  SignalConnected();
}

// A close from the peer or network sets the state without emitting SignalClosed, which only Close
// emits; listeners get the error through SignalCloseEvent.
void OimSocket::OnCloseEvent(talk_base::AsyncSocket*, int error) {
  LOG(LS_ERROR) << "Connection was closed! error:" << talk_base::ErrorNumberText(error);
  state_ = STATE_CLOSED;
  SignalCloseEvent(error);
}
