#include "file/OvServer2.h"

#include <utility>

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

int RecvExactOnSocket(platform::BlockingTcpSocket& socket, void* buffer, std::size_t length) {
  if (length == 0 || !socket.IsOpen()) return 0;
  return RecvExactOn(socket, buffer, length);
}

OvServer2::OvServer2(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}

OvServer2::~OvServer2() {
  StopReceiveThread();
  Close();
}

void OvServer2::SetCallbacks(PacketCallback on_packet, ErrorCallback on_error) {
  on_packet_ = std::move(on_packet);
  on_error_ = std::move(on_error);
}

void OvServer2::JoinFinishedReader() {
  if (reader_.joinable() && !reader_running_.load()) reader_.join();
}

int OvServer2::Open(bool no_thread) {
  if (OnReceiveThread()) return 0;  // it cannot replace the socket it is reading
  StopReceiveThread();
  Close();
  if (Connect() == 0) return 0;
  if (no_thread) return 1;
  reader_running_.store(true);
  reader_ = std::thread([this] { ReceiveLoop(); });
  return 1;
}

int OvServer2::Connect() {
  const std::uint32_t ip = platform::ResolveHostIPv4(host_.c_str());
  std::scoped_lock guard(send_mutex_);  // no send runs on a descriptor being replaced
  if (socket_.Create() != 0) return 0;
  const int error = ip == 0 ? 11001 : socket_.Connect(ip, port_);  // 11001: host not found
  if (error != 0) {
    LOG(LS_ERROR) << "file: can not connect file server, error=" << error;
    socket_.Close();
    return 0;
  }
  SetConnected(true);
  return 1;
}

int OvServer2::RecvExact(void* buffer, std::size_t length) {
  if (length == 0 || !IsConnected()) return 0;
  if (RecvExactOn(socket_, buffer, length) == 1) return 1;
  SetConnected(false);
  return 0;
}

int OvServer2::ReadFrame(FrameBuffer& buffer, std::size_t* length) {
  *length = 0;
  if (RecvExact(buffer.data(), file_packet::kHeaderSize) == 0) return 0;
  const auto id = static_cast<std::uint32_t>(file_packet::PeekId(buffer));
  const auto total = static_cast<std::uint32_t>(file_packet::PeekLength(buffer));
  if (!file_packet::FrameLengthAcceptable(id, total)) {
    LOG(LS_WARNING) << "file: frame " << id << " of " << total << " bytes refused";
    SetConnected(false);
    socket_.Shutdown();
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
  std::scoped_lock guard(send_mutex_);
  if (!IsConnected()) return 0;
  return socket_.SendAll(bytes.data(), bytes.size()) == 0 ? 1 : 0;
}

void OvServer2::Close() {
  SetConnected(false);
  // The descriptor stays open while the receive thread may still read it: it is closed
  // once that thread is gone, here or at the next Open or the destruction. A closer on
  // another thread joins the receive thread before it closes, so the shutdown here
  // cannot meet that close.
  if (OnReceiveThread()) {
    if (socket_.IsOpen()) socket_.Shutdown();
    return;
  }
  // Two owners may close at once (a transfer's release and its manager's end): one
  // joins and closes, the other finds it done.
  std::scoped_lock closing(close_mutex_);
  if (!socket_.IsOpen()) return;
  socket_.Shutdown();
  StopReceiveThread();
  {
    std::scoped_lock guard(send_mutex_);  // a send under way was woken by the shutdown
    socket_.Close();
  }
  LOG(LS_VERBOSE) << "file: Close server=0, result=0";
}

void OvServer2::StopReceiveThread() {
  if (!reader_.joinable() || OnReceiveThread()) return;
  if (reader_running_.load()) socket_.Shutdown();
  reader_.join();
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
  reader_running_.store(false);
}
