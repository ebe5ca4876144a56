// The roads a receive's bytes come by: the LAN listener that takes the offering peer's
// connection and reads its messages, the server connection and the relay request, the
// control codes sent back, and a lost connection.
#include "file/RecvFileObj.h"

#include <array>

#include "file/OvServer2.h"
#include "file/file_packet.h"
#include "platform/ipv4.h"
#include "talk_base/base/logging.h"

namespace {

constexpr int kBacklog = 5;
constexpr std::size_t kLanReadBytes = 1 << 20;
// A short message that comes below the low-water mark (a stop) waits no longer than this.
constexpr std::uint32_t kLanLowWaterWaitMs = 50;

}  // namespace

bool RecvFileObj::OpenListener() {
  // Made under the lock, so that a shutdown either comes first (and none is made) or
  // finds it listening, which its shutdown ends: one made before listen() would not be.
  std::scoped_lock guard(listener_mutex_);
  if (listener_shut_) return false;
  auto open = [this] {
    if (listener_.Create() != 0) return false;
    if (const int e = listener_.Bind(platform::SwapIPv4Order(lan_bind_ipv4_), 0); e != 0) {
      LOG(LS_WARNING) << "bind error " << e;
      return false;
    }
    if (const int e = listener_.Listen(kBacklog); e != 0) {
      LOG(LS_ERROR) << "listen error " << e;
      return false;
    }
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    if (listener_.LocalAddress(&ip, &port) != 0) {
      LOG(LS_ERROR) << "getsockname error :" << platform::BlockingTcpSocket::LastError();
      return false;
    }
    set_lan_address(talk_base::SocketAddress(platform::SwapIPv4Order(ip), port));
    return true;
  };
  if (open()) return true;
  listener_.Close();
  set_lan_address(talk_base::SocketAddress());
  return false;
}

bool RecvFileObj::StartListener() {
  std::scoped_lock guard(listener_mutex_);
  if (listener_shut_) return false;  // the receive ended while its listener was made
  return Spawn([this] { AcceptAndRead(); });
}

void RecvFileObj::ShutListener() {
  std::scoped_lock guard(listener_mutex_);
  listener_shut_ = true;
  listener_.Shutdown();
}

void RecvFileObj::AcceptAndRead() {
  for (;;) {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    if (listener_.Accept(&lan_, &ip, &port) != 0) return;  // closed: the receive ended
    if (platform::SwapIPv4Order(ip) == lan_peer_ipv4_) break;
    // Only the peer the offer came from may deliver it; anyone else is turned away and
    // the listener waits on.
    LOG(LS_WARNING) << "file: LAN connection refused from " << talk_base::SocketAddress(platform::SwapIPv4Order(ip), port).ToString()
                    << ", guid " << guid();
    lan_.Close();
  }
  ShutListener();
  // Until the file is stored, whatever closes the connection resets it: this receive's
  // end, or the kernel's when the process ends without one. An orderly end would tell
  // the sender that the file is here.
  (void)lan_.SetResetOnClose(true);
  {
    std::scoped_lock guard(lan_mutex_);
    if (lan_closing_.load() || ended_.load()) {
      lan_.Close();  // the receive ended while accepting, and may have missed lan_
      return;
    }
    lan_open_.store(true);
    lan_reading_ = true;
  }
  // The peer's messages are read many at a time and taken apart here; their data is
  // written to the file from this buffer, before the buffer takes in more. The reader asks
  // to be woken once most of a large piece is in (what the file still needs at the least
  // keeps that from ever waiting for bytes that will not come): woken per arriving segment
  // instead, a fast LAN transfer spent as much time waking as copying.
  std::vector<std::uint8_t> buffer(kLanReadBytes);
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t low_water = 1;
  auto fill = [&](std::size_t wanted) {
    while (end - begin < wanted) {
      (void)WritePending();  // a failure is reported there; the messages after it are ignored
      if (begin == end) {
        begin = end = 0;
      } else if (buffer.size() - begin < wanted || buffer.size() - end < kLanReadBytes / 4) {
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin), buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.begin());
        end -= begin;
        begin = 0;
      }
      if (const std::size_t low = LanLowWater(end - begin); low != low_water && lan_.SetReceiveLowWater(low, kLanLowWaterWaitMs) == 0) {
        low_water = low;
      }
      const long n = lan_.Receive(buffer.data() + end, buffer.size() - end);
      // Once let go of, the peer's data is not read on: it may keep coming.
      if (n <= 0 || lan_closing_.load()) return false;
      end += static_cast<std::size_t>(n);
    }
    return true;
  };
  for (;;) {
    if (!fill(file_packet::kHeaderSize)) break;
    const std::span<const std::uint8_t> head(buffer.data() + begin, file_packet::kHeaderSize);
    const auto id = static_cast<std::uint32_t>(file_packet::PeekId(head));
    const auto total = static_cast<std::uint32_t>(file_packet::PeekLength(head));
    if (!file_packet::FrameLengthAcceptable(id, total)) {
      LOG(LS_WARNING) << "file: frame " << id << " of " << total << " bytes refused";
      break;
    }
    if (!fill(total)) break;
    TakePacket(id, std::span<const std::uint8_t>(buffer.data() + begin, total), true);
    begin += total;
  }
  (void)WritePending();
  {
    std::scoped_lock guard(lan_mutex_);
    lan_reading_ = false;
    if (lan_closing_.load()) lan_.Close();
  }
  OnConnectionLost();
}

void RecvFileObj::EndLanInOrder() {
  std::scoped_lock guard(lan_mutex_);
  if (!lan_open_.load()) return;
  (void)lan_.SetResetOnClose(false);
  if (lan_.ShutdownSend() != 0) {
    LOG(LS_WARNING) << "file: LAN end not sent, error " << platform::BlockingTcpSocket::LastError() << ", guid " << guid();
  }
}

void RecvFileObj::CloseLan() {
  std::scoped_lock guard(lan_mutex_);
  lan_closing_.store(true);
  if (!lan_open_.exchange(false)) return;
  if (lan_reading_) {
    lan_.ShutdownReceive();  // the peer hears nothing of it: the reader's close tells it
  } else {
    lan_.Close();
  }
}

void RecvFileObj::OnFolderStored() {
  if (islan()) EndLanInOrder();
}

void RecvFileObj::OnConnectionLost() {
  const int s = status();
  if (s == kStatusFailed || s == kStatusComplete || s == kStatusRedirected || ended_.load()) return;
  // A LAN folder's sender hangs up once its last item is out, often before the folder
  // watcher has counted that item: with every item in, this is the folder's end, which the
  // watcher reports.
  if (is_folder() && islan() && LanFolderAllIn()) return;
  LOG(LS_ERROR) << "file: ERR_NET_LINK 1, m_status is " << s;
  if (mode() == kModePicture) {
    if (Fail() && picture_result_) picture_result_(guid(), "");
    EndRecv(true);
    return;
  }
  FailWith(kNoticeNetworkError, mode() == kModeOnline);
}

bool RecvFileObj::ConnectServer(const FileServerEndpoint& where) {
  return server_.OpenFor<RecvFileObj>(where, weak_from_this(), &RecvFileObj::OnPacket, &RecvFileObj::OnConnectionLost,
                                      "file: r,para NULL, return");
}

int RecvFileObj::RequestRelay() {
  if (!ConnectServer(servers_.relay)) {
    LOG(LS_ERROR) << "file: ERR_NET_LINK 3";
    FailWith(kNoticeNetworkError, false);
    return 0;
  }
  file_packet::RelayRequest request;
  request.id = file_packet::kRelayReceive;
  request.info = {sender_id(), receiver_id(), guid()};
  request.name = offered_name_;
  request.size = size();
  return server_.SendRequest(request, &file_packet::WriteRelayRequest, "file: send recv req failed, guid", guid()) ? 1 : 0;
}

void RecvFileObj::SendControl(std::uint8_t code) {
  std::array<std::uint8_t, file_packet::kControlSize> out{};
  std::size_t length = 0;
  if (const int rc = file_packet::WriteControl({code, 0}, out, &length); rc != 0) {
    LOG(LS_ERROR) << "file: package control fail, ret = " << rc;
    return;
  }
  bool sent = false;
  if (server_.HasConversation()) {
    sent = server_.SendAll(std::span(out.data(), length)) == 1;
  } else {
    std::scoped_lock guard(lan_mutex_);
    sent = lan_open_.load() && lan_.SendAll(out.data(), length) == 0;
  }
  if (!sent) LOG(LS_WARNING) << "file: socket error, ctrl-id " << static_cast<int>(code) << " send fail";
}
