#include "file/OvServer2.h"

#include <utility>

#include "platform/error_numbers.h"
#include "platform/ipv4.h"
#include "talk_base/base/logging.h"

namespace {

int RecvExactOn(platform::BlockingTcpSocket& socket, void* buffer, std::size_t length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  while (got < length) {
    const long n = socket.Receive(out + got, length - got);
    if (n <= 0) {
      const int error = n < 0 ? platform::BlockingTcpSocket::LastError() : 0;
      LOG(LS_WARNING) << "file: recvlen=" << n << ", error=" << error;
      return 0;
    }
    got += static_cast<std::size_t>(n);
  }
  return 1;
}

}  // namespace

OvServer2::OvServer2(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

OvServer2::~OvServer2() {
  std::thread reader;
  {
    std::scoped_lock lock(mutex_);
    closed_ = true;
    ShutLocked();  // the thread's read fails, and it reports the end
    reader = std::move(reader_);
  }
  if (reader.joinable()) {
    // Shared-owned, the thread held the last reference and let it go as its very last
    // step: it touches nothing of this object any more, and cannot wait for itself.
    if (reader.get_id() == std::this_thread::get_id()) {
      reader.detach();
    } else {
      reader.join();
    }
  }
  std::scoped_lock lock(mutex_);
  SetConnected(false);
  if (socket_.IsOpen()) CloseDescriptorLocked();
}

void OvServer2::SetCallbacks(PacketCallback on_packet, ErrorCallback on_error) {
  on_packet_ = std::move(on_packet);
  on_error_ = std::move(on_error);
}

int OvServer2::Open() {
  {
    std::scoped_lock lock(mutex_);
    if (std::exchange(opened_, true)) return 0;  // the socket may be in use by its thread
  }
  if (Connect() == 0) return 0;
  return StartReceiveThread() ? 1 : 0;
}

int OvServer2::Connect() {
  const std::uint32_t ip = platform::ResolveHostIPv4(host_.c_str());
  std::unique_lock lock(mutex_);
  if (closed_) return 0;  // closed during the name lookup
  int error = platform::kWsaHostNotFound;
  if (ip != 0) {
    if (socket_.Create() != 0) return 0;
    // Begun under the lock, so a Close either comes first (and is seen above) or finds
    // the handshake under way, which its shutdown ends: a server that drops the attempt
    // would otherwise hold this thread for the kernel's whole time-out.
    error = socket_.StartConnect(ip, port_);
    if (error == platform::kWsaEwouldblock) {
      ++users_;
      lock.unlock();
      error = socket_.FinishConnect();
      lock.lock();
      LeaveLocked();
    }
  }
  if (error != 0) {
    LOG(LS_ERROR) << "file: can not connect file server, error=" << error;
    if (socket_.IsOpen()) socket_.Close();  // never connected: no one else enters it
    return 0;
  }
  if (closed_) {
    LOG(LS_INFO) << "file: server connection closed while it was made";
    return 0;  // the Close shut it, and it was closed on the way out above
  }
  SetConnected(true);
  return 1;
}

bool OvServer2::StartReceiveThread() {
  std::shared_ptr<OvServer2> keep = weak_from_this().lock();  // null unless shared-owned
  std::scoped_lock lock(mutex_);
  if (closed_) {
    LOG(LS_INFO) << "file: server connection closed while it was made";
    return false;
  }
  ++users_;  // left by the thread as it ends
  reader_ = std::thread([this, keep = std::move(keep)]() mutable {
    ReceiveLoop();
    keep.reset();  // perhaps the last reference: nothing of this object is touched after it
  });
  return true;
}

bool OvServer2::Enter() {
  std::scoped_lock lock(mutex_);
  if (!IsConnected() || !socket_.IsOpen()) return false;
  ++users_;
  return true;
}

void OvServer2::Leave() {
  std::scoped_lock lock(mutex_);
  LeaveLocked();
}

void OvServer2::LeaveLocked() {
  if (--users_ == 0 && shut_) CloseDescriptorLocked();
}

void OvServer2::ShutLocked() {
  if (!socket_.IsOpen()) return;
  socket_.Shutdown();  // wakes a connect, read or send under way
  shut_ = true;
  if (users_ == 0) CloseDescriptorLocked();
}

void OvServer2::CloseDescriptorLocked() {
  socket_.Close();
  shut_ = false;
  LOG(LS_VERBOSE) << "file: Close server=0, result=0";
}

int OvServer2::RecvExact(void* buffer, std::size_t length) {
  if (length == 0 || !Enter()) return 0;
  const int got = RecvExactOn(socket_, buffer, length);
  if (got == 0) SetConnected(false);
  Leave();
  return got;
}

int OvServer2::ReadFrame(FrameBuffer& buffer, std::size_t* length) {
  *length = 0;
  if (RecvExact(buffer.data(), file_packet::kHeaderSize) == 0) return 0;
  const auto id = static_cast<std::uint32_t>(file_packet::PeekId(buffer));
  const auto total = static_cast<std::uint32_t>(file_packet::PeekLength(buffer));
  if (!file_packet::FrameLengthAcceptable(id, total)) {
    LOG(LS_WARNING) << "file: frame " << id << " of " << total << " bytes refused";
    std::scoped_lock lock(mutex_);
    SetConnected(false);
    ShutLocked();
    return -1;
  }
  if (total > file_packet::kHeaderSize &&
      RecvExact(buffer.data() + file_packet::kHeaderSize, total - file_packet::kHeaderSize) == 0) {
    return 0;
  }
  *length = total;
  return 1;
}

int OvServer2::SendAll(std::span<const std::uint8_t> bytes) {
  std::scoped_lock sending(send_mutex_);
  if (!Enter()) return 0;
  const bool sent = socket_.SendAll(bytes.data(), bytes.size()) == 0;
  Leave();
  return sent ? 1 : 0;
}

void OvServer2::Close() {
  std::scoped_lock lock(mutex_);
  closed_ = true;
  SetConnected(false);
  ShutLocked();
}

void OvServer2::ReceiveLoop() {
  while (IsConnected()) {
    std::size_t length = 0;
    if (ReadFrame(read_buffer_, &length) != 1) {
      if (on_error_) on_error_(0);
      break;
    }
    const std::span<const std::uint8_t> message(read_buffer_.data(), length);
    if (on_packet_) {
      on_packet_(*this, static_cast<std::uint32_t>(file_packet::PeekId(message)), static_cast<std::uint32_t>(length),
                 message);
    }
  }
  std::scoped_lock lock(mutex_);
  LeaveLocked();
}
