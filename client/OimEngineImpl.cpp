/*
 * Runs each engine call that can change the state as a scope. The call opens a scope, changes the
 * state and the byte buffers, and then closes the scope. The outermost close hands the buffered
 * output to the output handler, closes the connection if the state turned CLOSED, and reports the
 * change once to the session handler. Received bytes are split into packets by the header's
 * length. While a login task is held, it gets every packet and holds back what the tasks send;
 * after that, packets go to the handlers by level. Setters work only in STATE_START.
 */
#include "client/OimEngineImpl.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "client/OimLoginTask.h"
#include "talk_base/base/logging.h"
#include "talk_base/wire/PacketReader.h"

namespace {

// Whole seconds of the system clock since 1970; stamped into each written header as its send time.
std::uint64_t SecondsSince1970() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

OimEngineImpl::OimEngineImpl() {
  input_.reserve(4096);
  output_bytes_.reserve(4096);
}

OimEngineImpl::~OimEngineImpl() = default;

int OimEngineImpl::SetOutputHandler(OimOutputHandler* handler) {
  if (state_ != STATE_START) return RETURN_BAD_STATE;
  output_ = handler;
  return RETURN_OK;
}

int OimEngineImpl::SetUser(std::uint64_t user_id) {
  if (state_ != STATE_START) return RETURN_BAD_STATE;
  user_id_ = user_id;
  return RETURN_OK;
}

int OimEngineImpl::SetAuthText(const std::string& text) {
  if (state_ != STATE_START) return RETURN_BAD_STATE;
  auth_text_ = text;
  return RETURN_OK;
}

int OimEngineImpl::SetLoginFlag(bool flag) {
  if (state_ != STATE_START) return RETURN_BAD_STATE;
  login_flag_ = flag;
  return RETURN_OK;
}

int OimEngineImpl::SetSessionHandler(OimSessionHandler* handler) {
  if (state_ != STATE_START) return RETURN_BAD_STATE;
  session_ = handler;
  return RETURN_OK;
}

OimEngine::Error OimEngineImpl::GetError(int* subcode) {
  if (subcode != nullptr) *subcode = subcode_;
  return error_;
}

void OimEngineImpl::SetLoginTask(OimLoginTask* task) {
  if (task == nullptr) return;
  login_task_.reset(task);
}

int OimEngineImpl::OpenScope() {
  ++depth_;
  return state_;
}

// Output is flushed by the outermost scope, or by a nested scope that saw the state become CLOSED.
// For example, a handler that calls SendPacket inside HandleInput leaves its bytes buffered until
// HandleInput's own scope closes.
void OimEngineImpl::CloseScope(int remembered) {
  --depth_;
  bool closing = state_ != remembered && state_ == STATE_CLOSED;
  const bool flushing = closing || depth_ == 0;
  if (output_ != nullptr && flushing) {
    if (!output_bytes_.empty()) {
      std::vector<std::uint8_t> bytes;
      bytes.swap(output_bytes_);
      const int error = output_->WriteOutput(bytes.data(), bytes.size());
      // A failed write closes the link, so closing is worked out again after SignalError and the
      // connection is then closed as well.
      if (error != 0 && state_ != STATE_CLOSED) {
        LOG(LS_WARNING) << "transfer link write failed: " << error;
        SignalError(ERROR_CONNECTION_DROPPED, error);
        closing = state_ != remembered;
      }
    }
    if (closing) {
      OimOutputHandler* output = output_;
      output_ = nullptr;  // forgotten first: closing may report back into this engine
      output->CloseConnection();
    }
  }
  // Only the outermost scope clears the reset and reports, so OPENING to OPEN to CLOSED within one
  // call is reported once, as CLOSED.
  if (depth_ > 0) return;
  reset_ = false;
  if (session_ != nullptr && state_ != remembered) {
    session_->OnStateChange(state_);  // may delete this engine: touch nothing after it
  }
}

// Every written packet uses up one sequence number, including the login request and flushed
// held-back packets; the bytes leave only at CloseScope.
void OimEngineImpl::WritePacket(const Packet& packet) {
  const std::span<const std::uint8_t> body = packet.body();
  std::array<std::uint8_t, packet::kPacketHeaderSize> head{};
  packet::WritePacketHeader({.command = packet.command,
                             .total_length = static_cast<std::uint32_t>(body.size() + packet::kPacketHeaderSize),
                             .sequence = NextSequence(),
                             .send_time = SecondsSince1970()},
                            head);
  output_bytes_.insert(output_bytes_.end(), head.begin(), head.end());
  output_bytes_.insert(output_bytes_.end(), body.begin(), body.end());
}

// Ignored unless the login is under way, so a login answer after a close cannot reopen the link.
void OimEngineImpl::LoginDone(std::uint64_t user_id) {
  if (state_ != STATE_OPENING) return;
  bound_user_id_ = user_id;
  state_ = STATE_OPEN;
}

// Null bytes append nothing but still frame what is already buffered. The loop stops at a short
// header, a refused frame, an incomplete body, or a close made by a handler.
int OimEngineImpl::HandleInput(const std::uint8_t* bytes, std::size_t length) {
  if (state_ != STATE_OPENING && state_ != STATE_OPEN) return RETURN_BAD_STATE;
  const int remembered = OpenScope();
  if (bytes != nullptr) input_.insert(input_.end(), bytes, bytes + length);
  while (state_ != STATE_CLOSED) {
    const std::size_t unread = input_.size() - input_read_;
    const auto header = packet::ReadPacketHeader(std::span(input_).subspan(input_read_));
    if (!header) break;
    // Decided from the header alone: a length below a header can never be framed again,
    // and a body past the cap is refused before anything is buffered for it.
    if (header->total_length < packet::kPacketHeaderSize ||
        header->total_length - packet::kPacketHeaderSize > kMaxBodyBytes) {
      LOG(LS_WARNING) << "transfer link frame refused: command " << header->command << " length "
                      << header->total_length;
      SignalError(ERROR_BAD_FRAME, 0);
      break;
    }
    // The partial packet stays buffered. For example, a header announcing 40 bytes with 30 unread
    // waits for the next call.
    if (unread < header->total_length) break;
    Packet packet;
    static_cast<packet::PacketHeader&>(packet) = *header;
    const auto* body = input_.data() + input_read_ + packet::kPacketHeaderSize;
    packet.mutable_body().assign(body, body + (header->total_length - packet::kPacketHeaderSize));
    // Consumed before dispatch; the buffer is compacted only once per call, after the loop.
    input_read_ += header->total_length;
    Dispatch(&packet);
  }
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(input_read_));
  input_read_ = 0;
  // After a close no further framing can happen, so leftover bytes are dropped.
  if (state_ == STATE_CLOSED) input_.clear();
  CloseScope(remembered);
  return RETURN_OK;
}

void OimEngineImpl::DispatchToLoginTask(Packet* packet) {
  login_task_->IncomingPacket(packet, 0);
  // The login task is destroyed as soon as it reports done, so the next packet reaches the
  // handlers.
  if (login_task_ != nullptr && login_task_->IsDone()) login_task_.reset();
}

void OimEngineImpl::Dispatch(Packet* packet) {
  // The reset stays raised until the outermost scope closes, so the rest of that HandleInput
  // call's packets are dropped.
  if (error_ != ERROR_NONE || reset_) {
    LOG(LS_INFO) << "Engine has error or must be reset...";
    return;
  }
  if (login_task_ != nullptr) {
    DispatchToLoginTask(packet);
    return;
  }
  // Copies: a handler may register or unregister handlers while it runs. One that was
  // removed meanwhile is not asked.
  auto still_registered = [this](int level, OimResponseHandler* handler) {
    const auto& list = handlers_[level];
    return std::find(list.begin(), list.end(), handler) != list.end();
  };
  // Every level-1 handler sees the packet whatever it returns; levels 2 to 5 stop at the first
  // handler that accepts it.
  for (OimResponseHandler* handler : std::vector(handlers_[1])) {
    if (still_registered(1, handler)) handler->HandlePacket(packet);
  }
  for (int level = 2; level < kHandlerLevels; ++level) {
    for (OimResponseHandler* handler : std::vector(handlers_[level])) {
      if (still_registered(level, handler) && handler->HandlePacket(packet)) return;
    }
  }
}

int OimEngineImpl::ConnectionClosed(int subcode) {
  if (state_ == STATE_CLOSED) return RETURN_OK;
  const int remembered = OpenScope();
  // A nonzero subcode is the socket's error and marks a drop; zero marks an orderly close. A link
  // that is already CLOSED reports nothing.
  if (subcode != 0) {
    LOG(LS_INFO) << "Connection was unexpectedly dropped!";
    SignalError(ERROR_CONNECTION_DROPPED, subcode);
  } else {
    LOG(LS_INFO) << "Connection was closed!";
    SignalError(ERROR_CONNECTION_CLOSED, 0);
  }
  CloseScope(remembered);
  return RETURN_OK;
}

void OimEngineImpl::SignalError(int error, int subcode) {
  // The first error wins: once CLOSED, later errors are ignored, so GetError keeps the cause of
  // the close. This opens no scope, so the enclosing engine call flushes and reports.
  if (state_ == STATE_CLOSED) return;
  LOG(LS_INFO) << "Connection was unpexectedly dropped";
  error_ = static_cast<Error>(error);
  subcode_ = subcode;
  state_ = STATE_CLOSED;
}

int OimEngineImpl::Connect() {
  if (state_ != STATE_START) return RETURN_BAD_STATE;
  const int remembered = OpenScope();
  // Without a login task the state stays OPENING, since only LoginDone moves it to OPEN.
  state_ = STATE_OPENING;
  LOG(LS_INFO) << "login_task_=" << static_cast<const void*>(login_task_.get());
  if (login_task_ != nullptr) {
    LOG(LS_INFO) << "Start real login transfer server...";
    DispatchToLoginTask(nullptr);
  }
  CloseScope(remembered);
  return RETURN_OK;
}

int OimEngineImpl::Disconnect() {
  if (state_ == STATE_CLOSED) return RETURN_OK;
  LOG(LS_INFO) << "Engine will be disconnect...";
  const int remembered = OpenScope();
  // The closing scope writes any pending bytes before CloseConnection.
  state_ = STATE_CLOSED;
  CloseScope(remembered);
  return RETURN_OK;
}

int OimEngineImpl::AddPacketHandler(OimResponseHandler* handler, int level) {
  if (state_ == STATE_CLOSED) return RETURN_BAD_STATE;
  if (handler == nullptr || level < 0 || level >= kHandlerLevels) return RETURN_BAD_ARGUMENT;
  // Duplicates are not refused; each copy is asked separately.
  handlers_[level].push_back(handler);
  return RETURN_OK;
}

int OimEngineImpl::RemovePacketHandler(OimResponseHandler* handler) {
  bool found = false;
  for (auto& list : handlers_) {
    // Removes every occurrence at every level; BAD_ARGUMENT only when there was none.
    const auto it = std::remove(list.begin(), list.end(), handler);
    found = found || it != list.end();
    list.erase(it, list.end());
  }
  return found ? RETURN_OK : RETURN_BAD_ARGUMENT;
}

int OimEngineImpl::SendPacket(const Packet* packet) {
  if (state_ == STATE_CLOSED) return RETURN_BAD_STATE;
  if (packet == nullptr) return RETURN_BAD_ARGUMENT;
  const int remembered = OpenScope();
  if (login_task_ != nullptr) {
    LOG(LS_INFO) << "sending data into the stack";
    // Held as a copy until the login completes, then written in order through WritePacket.
    login_task_->HoldBack(*packet);
  } else {
    WritePacket(*packet);
  }
  CloseScope(remembered);
  return RETURN_OK;
}
