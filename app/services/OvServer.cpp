#include "app/services/OvServer.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "app/services/OvSocketException.h"
#include "platform/BlockingTcpSocket.h"
#include "platform/error_numbers.h"
#include "talk_base/base/helpers.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/wire/size_tables.h"

struct OvServer::Link {
  platform::BlockingTcpSocket socket;
  // Set by Close before the shutdown: failures that follow are ours, not the server's.
  std::atomic<bool> closed_by_owner{false};
};

namespace {

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TcpSend(platform::BlockingTcpSocket& socket, const std::uint8_t* data, std::size_t count) {
  const int error = socket.SendAll(data, count);
  if (error != 0) throw OvSocketException(error, "tcpSend data");
}

std::size_t TcpRecv(platform::BlockingTcpSocket& socket, const std::atomic<bool>& closed_by_owner, int server_number,
                    std::uint8_t* buffer, std::size_t count) {
  const long got = socket.Receive(buffer, count);
  if (got > 0) return static_cast<std::size_t>(got);
  // A peer that closed leaves no error number; it is still the end of this link.
  const int error = got == 0 ? platform::kWsaEconnreset : platform::BlockingTcpSocket::LastError();
  if (closed_by_owner.load()) {
    // Our own Close woke this read: an end we chose, not a failure of the server's.
    LOG(LS_INFO) << "nServerNo=" << server_number << " receive ended: closed by this client";
  } else {
    LOG(LS_ERROR) << "nServerNo=" << server_number << " ,recvlen=" << got << ", error=" << talk_base::ErrorNumberText(error);
  }
  throw OvSocketException(error, "tcpRecv data");
}

}  // namespace

OvServer::OvServer(std::uint32_t ipv4_network_order, std::uint16_t port, int server_number)
    : address_(ipv4_network_order), port_(port), server_number_(server_number) {}

OvServer::~OvServer() {
  destroyed_->store(true);
  Close();
  StopKeepAlive();
  EndThread(receive_thread_);
  std::vector<std::thread> retired;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    retired.swap(retired_);
  }
  for (std::thread& t : retired) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // destroyed on its own thread: the owner's slot must return straight out
    } else if (t.joinable()) {
      t.join();
    }
  }
}

std::shared_ptr<OvServer::Link> OvServer::CurrentLink() const {
  std::lock_guard<std::mutex> lock(link_mutex_);
  return link_;
}

std::uint64_t OvServer::ClosesSoFar() const {
  std::lock_guard<std::mutex> lock(link_mutex_);
  return closes_;
}

std::shared_ptr<OvServer::Link> OvServer::ConnectLink() {
  auto link = std::make_shared<Link>();
  if (link->socket.Create() != 0) return nullptr;
  const int error = link->socket.Connect(address_, port_);
  if (error != 0) {
    SignalError(server_number_, error);
    return nullptr;
  }
  return link;
}

bool OvServer::PublishLink(std::shared_ptr<Link> link, std::uint64_t closes, bool connected) {
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    if (closes_ != closes) {
      // Closed while it connected: the close stands, and the new link goes with this
      // frame's reference (unread, so nothing reports its end).
      link->closed_by_owner.store(true);
      return false;
    }
    link_ = std::move(link);
    if (connected) state_.store(kConnected);
  }
  LOG(LS_INFO) << "ServerNo=" << server_number_ << " connect done.";
  return true;
}

int OvServer::Connect() {
  const std::uint64_t closes = ClosesSoFar();
  std::shared_ptr<Link> link = ConnectLink();
  return link && PublishLink(std::move(link), closes, false) ? 1 : 0;
}

int OvServer::Reconnect() {
  if (state_.load() == kConnected) return 0;
  Close();
  const std::uint64_t closes = ClosesSoFar();
  // The receive thread gets the link this call made, never whatever is current by then:
  // a Close on another thread may have taken that away already.
  std::shared_ptr<Link> link = ConnectLink();
  if (!link) {
    LOG(LS_INFO) << "ServerNo=" << server_number_ << " connect failed.";
    return 0;
  }
  if (!PublishLink(link, closes, true)) {
    LOG(LS_INFO) << "ServerNo=" << server_number_ << " closed while it connected.";
    return 0;
  }
  EndThread(receive_thread_);  // the old one was woken by Close's shutdown
  std::thread::id id;
  try {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    receive_thread_ = std::thread([this, link] { ReceiveLoop(link); });
    id = receive_thread_.get_id();
  } catch (const std::system_error& e) {
    LOG(LS_ERROR) << "ServerNo=" << server_number_ << " receive thread not started: " << e.what();
    Close();
    return 0;
  }
  LOG(LS_INFO) << "Start serverno=" << server_number_ << " data recv thread=" << id;
  return 1;
}

void OvServer::Close() {
  logged_in_.store(0);
  std::shared_ptr<Link> link;
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    link.swap(link_);
    ++closes_;  // a connect under way on another thread then publishes nothing
    state_.store(kClosed);
  }
  if (link) {
    link->closed_by_owner.store(true);
    // Wakes a receive or send blocked on it; the descriptor itself is closed when the
    // last holder (perhaps the receive thread) lets go, so it is never reused under it.
    link->socket.Shutdown();
  }
}

int OvServer::SendPacket(std::span<std::uint8_t> packet) {
  if (state_.load() != kConnected) return 0;
  return Send(packet, false);
}

int OvServer::SendAndKeep(std::span<std::uint8_t> packet) { return Send(packet, true); }

int OvServer::Send(std::span<std::uint8_t> packet, bool keep) {
  const auto header = packet::ReadPacketHeader(packet);
  if (!header || header->total_length != packet.size()) {
    LOG(LS_ERROR) << "ServerNo=" << server_number_ << " malformed request " << (header ? header->command : 0);
    return 0;
  }
  std::shared_ptr<Link> link = CurrentLink();
  // Closed by the owner since SendPacket looked at the state (a heart beat racing a
  // log-out): not sent, and not a failure of the server's.
  if (!link && !keep) return 0;
  int error = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(send_mutex_);
    packet::StampPacketHeader(packet, ++sequence_, talk_base::NowMillis());
    if (keep) {
      if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
      pending_.emplace_back(packet.begin(), packet.end());
    }
    try {
      if (!link) throw OvSocketException(platform::kWsaEnotsock, "tcpSend data");
      TcpSend(link->socket, packet.data(), packet.size());
    } catch (const OvSocketException& e) {
      error = e.GetErrorCode();
    }
  }
  if (error == 0) return 1;
  if (link && link->closed_by_owner.load()) return 0;  // closed under us on purpose
  state_.store(kBroken);
  SignalError(server_number_, error);
  return 0;
}

std::optional<std::vector<std::uint8_t>> OvServer::FindPending(std::uint32_t sequence,
                                                               std::optional<std::uint32_t> command) {
  std::lock_guard<std::recursive_mutex> guard(send_mutex_);
  auto it = std::find_if(pending_.begin(), pending_.end(), [&](const std::vector<std::uint8_t>& kept) {
    const auto header = packet::ReadPacketHeader(kept);
    return header && header->sequence == sequence && (!command || header->command == *command);
  });
  if (it == pending_.end()) return std::nullopt;
  std::vector<std::uint8_t> kept = std::move(*it);
  pending_.erase(it);
  return kept;
}

int OvServer::RecvExact(void* buffer, std::size_t count) {
  std::shared_ptr<Link> link = CurrentLink();
  if (!link) return 0;
  return RecvExactOn(*link, buffer, count);
}

int OvServer::RecvExactOn(Link& link, void* buffer, std::size_t count) {
  if (count == 0 || state_.load() != kConnected) return 0;
  auto* at = static_cast<std::uint8_t*>(buffer);
  try {
    while (count > 0) {
      const std::size_t got = TcpRecv(link.socket, link.closed_by_owner, server_number_, at, count);
      at += got;
      count -= got;
    }
    return 1;
  } catch (const OvSocketException& e) {
    if (!link.closed_by_owner.load()) SignalError(server_number_, e.GetErrorCode());
    return 0;
  }
}

int OvServer::Server(packet::PacketHeader* header) {
  std::shared_ptr<Link> link = CurrentLink();
  if (!link) return 0;
  return ReadHeaderOn(*link, header);
}

int OvServer::ReadHeaderOn(Link& link, packet::PacketHeader* header) {
  std::uint8_t bytes[packet::kPacketHeaderSize] = {};
  if (RecvExactOn(link, bytes, sizeof(bytes)) == 0) return 0;
  *header = *packet::ReadPacketHeader(bytes);
  if (packet::AcceptHeader(server_number_, *header)) return 1;
  LOG(LS_ERROR) << "Server(\"" << server_number_ << "\")收到非法数据 struct_id=" << header->command
                << " size=" << header->total_length;
  SignalError(server_number_, -1);
  return 0;
}

void OvServer::ReceiveLoop(std::shared_ptr<Link> link) {
  const std::shared_ptr<std::atomic<bool>> destroyed = destroyed_;
  std::vector<std::uint8_t> body;
  while (!destroyed->load()) {
    packet::PacketHeader header;
    if (ReadHeaderOn(*link, &header) == 0) break;
    last_frame_ms_.store(SteadyMs());
    // The whole body is read here, whatever its handler makes of it, so the next
    // header is always where the stream expects it. The size tables bound its length.
    body.assign(header.total_length - packet::kPacketHeaderSize, 0);
    if (!body.empty() && RecvExactOn(*link, body.data(), body.size()) == 0) break;
    CallReceive(header, body);
  }
}

void OvServer::SetReceiveCallback(ReceiveCallback callback) {
  std::lock_guard<std::mutex> lock(callbacks_mutex_);
  receive_callback_ = std::move(callback);
}

void OvServer::SetKeepAliveCallback(KeepAliveCallback callback) {
  std::lock_guard<std::mutex> lock(callbacks_mutex_);
  keep_alive_callback_ = std::move(callback);
}

void OvServer::SetReloginCallback(ReloginCallback callback) {
  std::lock_guard<std::mutex> lock(callbacks_mutex_);
  relogin_callback_ = std::move(callback);
}

void OvServer::ClearCallbacks() {
  std::unique_lock<std::mutex> lock(callbacks_mutex_);
  receive_callback_ = nullptr;
  keep_alive_callback_ = nullptr;
  relogin_callback_ = nullptr;
  // A call under way on this very thread (the owner going away from inside its own
  // handler) cannot be waited for; it is the caller's own frame.
  const std::thread::id self = std::this_thread::get_id();
  callbacks_idle_.wait(lock, [&] { return std::all_of(in_callback_.begin(), in_callback_.end(),
                                                       [&](std::thread::id id) { return id == self; }); });
}

template <class Callback, class... Args>
auto OvServer::Invoke(const Callback& member, Args&&... args) {
  Callback callback;
  std::shared_ptr<std::atomic<bool>> destroyed = destroyed_;
  {
    std::lock_guard<std::mutex> lock(callbacks_mutex_);
    if (!member) return decltype(callback(std::forward<Args>(args)...))();
    callback = member;
    in_callback_.push_back(std::this_thread::get_id());
  }
  struct Leave {
    OvServer* server;
    const std::shared_ptr<std::atomic<bool>>& destroyed;
    ~Leave() {
      // Destroyed by the callback on this thread, or going on another (which waits for
      // this thread and clears nothing any more): no one waits for the count.
      if (destroyed->load()) return;
      {
        std::lock_guard<std::mutex> lock(server->callbacks_mutex_);
        auto& running = server->in_callback_;
        running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
      }
      server->callbacks_idle_.notify_all();
    }
  } leave{this, destroyed};
  return callback(std::forward<Args>(args)...);
}

int OvServer::ReconnectProc() { return Invoke(relogin_callback_); }

void OvServer::CallReceive(const packet::PacketHeader& header, std::span<const std::uint8_t> body) {
  Invoke(receive_callback_, header, body);
}

int OvServer::CallKeepAlive() { return Invoke(keep_alive_callback_); }

void OvServer::StartKeepAlive() {
  StopKeepAlive();
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(keep_alive_mutex_);
    keep_alive_stop_ = false;
    generation = ++keep_alive_generation_;  // a loop still on its way out (ours, when
  }                                         // called from its callback) stops at its check
  std::lock_guard<std::mutex> lock(threads_mutex_);
  keep_alive_thread_ = std::thread([this, generation] { KeepAliveLoop(generation); });
}

void OvServer::StopKeepAlive() {
  {
    std::lock_guard<std::mutex> lock(keep_alive_mutex_);
    keep_alive_stop_ = true;
  }
  keep_alive_wake_.notify_all();
  EndThread(keep_alive_thread_);
}

void OvServer::KeepAliveLoop(std::uint64_t generation) {
  const std::shared_ptr<std::atomic<bool>> destroyed = destroyed_;
  std::unique_lock<std::mutex> lock(keep_alive_mutex_);
  auto done = [&] { return keep_alive_stop_ || keep_alive_generation_ != generation; };
  // The first heart beat no frame has followed yet (-1: none): a server that answers
  // nothing for the answer's wait after it is taken for frozen, however often we beat.
  std::int64_t unanswered_since = -1;
  while (!done()) {
    lock.unlock();
    const std::int64_t beat_at = SteadyMs();
    CallKeepAlive();  // a failed heart beat is reported by the send; the loop goes on
    if (destroyed->load()) return;  // maybe by the callback: nothing of ours is left
    lock.lock();
    const std::uint32_t answer_ms = keep_alive_answer_timeout_ms_.load();
    if (answer_ms != 0 && unanswered_since < 0) unanswered_since = beat_at;
    const std::int64_t next_beat = beat_at + keep_alive_interval_ms_.load();
    while (!done()) {
      const std::int64_t now = SteadyMs();
      if (unanswered_since >= 0 && last_frame_ms_.load() >= unanswered_since) unanswered_since = -1;
      if (unanswered_since >= 0 && now >= unanswered_since + answer_ms) {
        lock.unlock();
        // No more beats on a dropped link: its end is the receive thread's to report,
        // and the next login starts the beats again.
        DropSilentLink(now - unanswered_since);
        return;
      }
      if (now >= next_beat) break;
      const std::int64_t until = unanswered_since >= 0 ? std::min(next_beat, unanswered_since + answer_ms) : next_beat;
      keep_alive_wake_.wait_for(lock, std::chrono::milliseconds(until - now), done);
    }
  }
}

void OvServer::DropSilentLink(std::int64_t silent_ms) {
  std::shared_ptr<Link> link = CurrentLink();
  if (!link || link->closed_by_owner.load()) return;
  LOG(LS_WARNING) << "ServerNo=" << server_number_ << " no answer " << silent_ms
                  << " ms after a heart beat: the link is dropped";
  link->socket.Shutdown();
}

void OvServer::EndThread(std::thread& member) {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    thread.swap(member);
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      retired_.push_back(std::move(thread));
      return;
    }
  }
  thread.join();
}

int OvServer::UserSizeTable(std::uint32_t command, std::uint32_t total_length) {
  return packet::UserSizeTable(command, total_length);
}
int OvServer::AnySizeTable(std::uint32_t command, std::uint32_t total_length) {
  return packet::AnySizeTable(command, total_length);
}
int OvServer::GroupSizeTable(std::uint32_t command, std::uint32_t total_length) {
  return packet::GroupSizeTable(command, total_length);
}
int OvServer::EnterpriseSizeTable(std::uint32_t command, std::uint32_t total_length) {
  return packet::EnterpriseSizeTable(command, total_length);
}
int OvServer::DiscussSizeTable(std::uint32_t command, std::uint32_t total_length) {
  return packet::DiscussSizeTable(command, total_length);
}
