/*
 * Fakes a voice server with a TCP control socket and a UDP socket on the same port number, all
 * served by one thread in Run that polls an eventfd wake-up, the listener, the UDP socket and each
 * control connection. Numbers are big-endian except the id list of a control record, and the u16
 * at offset 0 of a record holds the record's whole length. Everything Run touches is changed
 * through state_, and the test-side waits check their conditions through state_.WaitFor. Once
 * EnableChannels is called, create, join, leave and close requests keep channel membership, and
 * speech datagrams are relayed to the other members over UDP.
 */
#include "tests/support/FakeVoiceServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {
namespace {

void PutU16(VoiceBytes* out, std::uint16_t v) {
  out->push_back(static_cast<std::uint8_t>(v >> 8));
  out->push_back(static_cast<std::uint8_t>(v));
}

void PutU32(VoiceBytes* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

// Writes the finished size, prefix included, into the first two bytes: a 24-byte record starts
// 0x00 0x18.
void SetLength(VoiceBytes* out) {
  (*out)[0] = static_cast<std::uint8_t>(out->size() >> 8);
  (*out)[1] = static_cast<std::uint8_t>(out->size());
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return in;
}

// Loops over partial sends; MSG_NOSIGNAL turns a write to a closed peer into a failure instead of
// SIGPIPE.
bool SendAll(int fd, const VoiceBytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

VoiceBytes VoiceControlRecord(std::uint8_t msg_class, std::uint8_t type, std::uint8_t status, std::uint32_t user,
                              std::uint32_t channel, const std::vector<std::uint32_t>& ids, const std::string& text,
                              std::uint8_t mode, std::uint32_t target) {
  // Layout: length, class, type, mode, status, then u32 user at 6, channel at 10, target at 14 and
  // the id count at 18; with no ids and empty text the record is 24 bytes.
  VoiceBytes out = {0, 0, msg_class, type, mode, status};
  PutU32(&out, user);
  PutU32(&out, channel);
  PutU32(&out, target);
  PutU32(&out, static_cast<std::uint32_t>(ids.size()));
  if (!ids.empty()) {
    for (std::uint32_t id : ids) {
      // Unlike every other field, each id is written little-endian.
      for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(id >> shift));
    }
  } else {
    // The text goes in only when there are no ids.
    PutU16(&out, static_cast<std::uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  SetLength(&out);
  return out;
}

VoiceBytes VoiceSpeechDatagram(std::uint32_t user, std::uint32_t sequence, const VoiceBytes& payload) {
  // Type byte 5 at offset 2, u32 user at 3, sequence at 7, u16 payload length at 11, payload from
  // 13.
  VoiceBytes out = {0, 0, 5};
  PutU32(&out, user);
  PutU32(&out, sequence);
  PutU16(&out, static_cast<std::uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  SetLength(&out);
  return out;
}

VoiceBytes VoicePingDatagram(std::uint32_t user, std::uint32_t ping_id, std::uint32_t time_s) {
  // Fixed length 15, three header bytes and three u32s, so SetLength is not needed.
  VoiceBytes out = {0, 15, 6};
  PutU32(&out, user);
  PutU32(&out, ping_id);
  PutU32(&out, time_s);
  return out;
}

std::uint16_t VoiceU16(const VoiceBytes& b, std::size_t at) {
  // Reads past the end give 0 instead of touching memory beyond the vector.
  return at + 2 <= b.size() ? static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]) : 0;
}

std::uint32_t VoiceU32(const VoiceBytes& b, std::size_t at) {
  return at + 4 <= b.size() ? (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                                  (std::uint32_t{b[at + 2]} << 8) | b[at + 3]
                            : 0;
}

FakeVoiceServer::FakeVoiceServer() {
  // TCP on a free port, then UDP on the same number; another test may take that UDP port
  // first, so try again with a fresh one.
  for (int attempt = 0; attempt < 50 && udp_ < 0; ++attempt) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in = Loopback(0);
    socklen_t len = sizeof in;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&in), &len) != 0 || ::listen(listener_, 4) != 0) {
      throw std::runtime_error("voice server: tcp bind failed");
    }
    port_ = ntohs(in.sin_port);
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in udp_in = Loopback(port_);
    if (::bind(udp_, reinterpret_cast<sockaddr*>(&udp_in), sizeof udp_in) != 0) {
      ::close(udp_);
      ::close(listener_);
      udp_ = listener_ = -1;
    }
  }
  if (udp_ < 0) throw std::runtime_error("voice server: no port free for both TCP and UDP");
  // Non-blocking, so draining it in Run never blocks; the thread starts only once every descriptor
  // exists.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread(&FakeVoiceServer::Run, this);
}

FakeVoiceServer::~FakeVoiceServer() {
  // stop_ is set first and Wake breaks the poll; descriptors are closed only after the join, when
  // Run no longer uses them.
  state_.Change([&] { stop_ = true; });
  Wake();
  thread_.join();
  for (const Connection& c : connections_) ::close(c.fd);
  ::close(listener_);
  ::close(udp_);
  ::close(wake_);
}

void FakeVoiceServer::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void FakeVoiceServer::Run() {
  for (;;) {
    // Rebuilt every pass because connections come and go; while reading_ is false their entries
    // get fd -1, which poll skips, so their data waits in the kernel.
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}, {udp_, POLLIN, 0}};
    const bool stop = state_.Read([&] {
      for (const Connection& c : connections_) fds.push_back({reading_ ? c.fd : -1, POLLIN, 0});
      return stop_;
    });
    if (stop) return;
    // A failed poll, such as an interrupted one, is simply retried.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      std::uint64_t count;
      // Resets the eventfd counter so the next poll blocks again.
      [[maybe_unused]] ssize_t n = ::read(wake_, &count, sizeof count);
    }
    if (fds[1].revents & POLLIN) {
      const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        state_.Change([&] {
          // Without channels only one client is kept: a new connection closes every earlier one.
          // connection_ always names the newest.
          if (!channels_) {
            for (const Connection& c : connections_) ::close(c.fd);
            connections_.clear();
          }
          connections_.push_back({accepted, {}});
          connection_ = accepted;
        });
      }
    }
    if (fds[2].revents & POLLIN) ReadUdp();
    for (std::size_t i = 3; i < fds.size(); ++i) {
      // Skipped entries have fd -1; ReadTcp looks the connection up again by descriptor.
      if (fds[i].fd >= 0 && fds[i].revents != 0) ReadTcp(fds[i].fd);
    }
  }
}

void FakeVoiceServer::ReadTcp(int fd) {
  std::uint8_t buffer[16384];
  state_.Change([&] {
    auto it = std::find_if(connections_.begin(), connections_.end(), [&](const Connection& c) { return c.fd == fd; });
    if (it == connections_.end()) return;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // End of stream or a hard error closes and forgets the connection; EAGAIN and EINTR just leave
    // it for the next poll.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      ::close(fd);
      connections_.erase(it);
      if (connection_ == fd) connection_ = -1;
      return;
    }
    if (n < 0) return;
    VoiceBytes& pending = it->pending;
    pending.insert(pending.end(), buffer, buffer + n);
    // Splits the stream into records by their length prefix and keeps a partial tail: with 29
    // bytes pending and a first length of 24, one record is taken and 5 bytes wait for more. A
    // length below 3 takes everything pending as one record.
    while (pending.size() >= 2) {
      std::size_t length = VoiceU16(pending, 0);
      if (length < 3) length = pending.size();  // garbage: keep it whole for the test to see
      if (pending.size() < length) break;
      records_.emplace_back(pending.begin(), pending.begin() + static_cast<long>(length));
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
      // records_ holds the records of every connection in arrival order; requests are answered
      // only in channel mode.
      if (channels_) HandleControl(fd, records_.back());
    }
  });
}

void FakeVoiceServer::EnableChannels() {
  state_.Change([&] { channels_ = true; });
}

bool FakeVoiceServer::WaitForMembers(std::uint32_t channel, std::size_t n, int deadline_ms) {
  return WaitUntil(
      [&] {
        // Met once the channel has at least n members, the creator included.
        auto it = members_.find(channel);
        return it != members_.end() && it->second.size() >= n;
      },
      deadline_ms);
}

bool FakeVoiceServer::WaitForNoConnections(int deadline_ms) {
  return WaitUntil([this] { return connections_.empty(); }, deadline_ms);
}

bool FakeVoiceServer::SawSpurtEnd(std::uint32_t talker) {
  return state_.Read([&] {
    return std::any_of(datagrams_.begin(), datagrams_.end(), [&](const VoiceBytes& d) {
      // The lowest bit of the first payload byte marks the end of a spurt; a size over 13 makes
      // sure that byte exists.
      return d.size() > 13 && d[2] == 5 && VoiceU32(d, 3) == talker && (d[13] & 1) != 0;
    });
  });
}

std::size_t FakeVoiceServer::RelayedSpeechCount() {
  return state_.Read([&] { return relayed_; });
}

namespace {

// Whether the loopback UDP sockets bound to these ports hold nothing unread.
bool UdpQueuesEmpty(const std::vector<std::uint16_t>& ports) {
  // Each line of the kernel's IPv4 UDP table holds the local address as hex ip:port and the queues
  // as hex tx:rx; any socket on a listed port with a non-zero receive queue counts, whatever its
  // address.
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    const bool unread = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) != 0;
    if (unread && std::find(ports.begin(), ports.end(), port) != ports.end()) return false;
  }
  return true;
}

}  // namespace

bool FakeVoiceServer::WaitForUdpRead(int deadline_ms) {
  const std::chrono::milliseconds deadline(deadline_ms);
  // First the server's own socket must be drained, then each client port it has seen; each of the
  // two waits gets the whole deadline.
  if (!test_support::WaitUntil([&] { return UdpQueuesEmpty({port_}); }, PollStep(), deadline)) return false;
  // Taking the lock waits out a relay under way (it is sent under the lock).
  const std::vector<std::uint16_t> clients = state_.Read([&] {
    std::vector<std::uint16_t> ports;
    for (const auto& [user, port] : udp_of_) ports.push_back(port);
    return ports;
  });
  return test_support::WaitUntil([&] { return UdpQueuesEmpty(clients); }, PollStep(), deadline);
}

void FakeVoiceServer::TellMembers(std::uint32_t channel, std::uint32_t except, const VoiceBytes& record) {
  // members_[channel] adds an empty entry for an unknown channel; members without a known control
  // connection are skipped.
  for (std::uint32_t member : members_[channel]) {
    auto to = control_of_.find(member);
    if (member != except && to != control_of_.end()) SendAll(to->second, record);
  }
}

void FakeVoiceServer::HandleControl(int fd, const VoiceBytes& r) {
  if (r.size() < 22 || r[2] != 1) return;  // requests only; keep-alives are 15 bytes
  const std::uint8_t type = r[3];
  const std::uint32_t user = VoiceU32(r, 6);
  const std::uint32_t channel = VoiceU32(r, 10);
  // The last control connection a user sent a request on is where channel notices reach them.
  control_of_[user] = fd;
  // A create keys the new channel by the creator's id; every other type uses the channel field.
  std::vector<std::uint32_t>& members = members_[type == 1 ? user : channel];
  switch (type) {
    case 1:  // create
      members = {user};
      SendAll(fd, VoiceControlRecord(2, 1, 0, user, user));
      break;
    case 16: {  // join
      // The join answer lists the members from before the join, then the others are told.
      const std::vector<std::uint32_t> before = members;
      members.push_back(user);
      SendAll(fd, VoiceControlRecord(2, 16, 3, user, channel, before));
      TellMembers(channel, user, VoiceControlRecord(3, 16, 3, user, channel));
      break;
    }
    case 17:  // leave
      // Removed first, so the leaver gets no notice of its own leave.
      std::erase(members, user);
      TellMembers(channel, user, VoiceControlRecord(3, 17, 0, user, channel));
      break;
    case 2:  // close
      TellMembers(channel, user, VoiceControlRecord(3, 2, 0, user, channel));
      // Notified before the entry is erased; a later request naming the channel recreates it
      // empty.
      members_.erase(channel);
      break;
    default:
      break;
  }
}

void FakeVoiceServer::RelaySpeech(const VoiceBytes& d) {
  const std::uint32_t talker = VoiceU32(d, 3);
  // Sent to every other member with a known UDP port, once per channel shared with the talker;
  // relayed_ counts each such send.
  for (const auto& [channel, members] : members_) {
    if (std::find(members.begin(), members.end(), talker) == members.end()) continue;
    for (std::uint32_t member : members) {
      auto port = udp_of_.find(member);
      if (member == talker || port == udp_of_.end()) continue;
      const sockaddr_in to = Loopback(port->second);
      ::sendto(udp_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      ++relayed_;
    }
  }
}

void FakeVoiceServer::ReadUdp() {
  std::uint8_t buffer[65536];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(udp_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
  if (n <= 0) return;
  const bool ping = n >= 3 && buffer[2] == 6;
  state_.Change([&] {  // recorded before the echo can be seen
    // client_udp_port_ follows the sender of the latest datagram, the address SendDatagram uses.
    client_udp_port_ = ntohs(from.sin_port);
    datagrams_.emplace_back(buffer, buffer + n);
    // Needs 7 bytes for the u32 user id at offset 3.
    if (n >= 7) udp_of_[VoiceU32(datagrams_.back(), 3)] = client_udp_port_;
    if (channels_ && n >= 3 && buffer[2] == 5) RelaySpeech(datagrams_.back());
  });
  // The echo goes back to the exact sender address, outside state_.
  if (echo_pings_ && ping) {
    ::sendto(udp_, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

bool FakeVoiceServer::WaitUntil(const std::function<bool()>& condition, int deadline_ms) {
  return state_.WaitFor(condition, std::chrono::milliseconds(deadline_ms));
}

bool FakeVoiceServer::WaitForConnection(int deadline_ms) {
  return WaitUntil([this] { return connection_ >= 0; }, deadline_ms);
}

bool FakeVoiceServer::WaitForDisconnect(int deadline_ms) {
  return WaitUntil([this] { return connection_ < 0; }, deadline_ms);
}

bool FakeVoiceServer::WaitForRequest(std::uint8_t type, VoiceBytes* record, int deadline_ms) {
  return WaitUntil(
      [&] {
        for (const VoiceBytes& r : records_) {
          // Returns the earliest match, so repeated calls give the same record; 15-byte
          // keep-alives never match.
          if (r.size() > 15 && r[3] == type) {
            *record = r;
            return true;
          }
        }
        return false;
      },
      deadline_ms);
}

bool FakeVoiceServer::WaitForDatagram(std::uint8_t type, VoiceBytes* datagram, int deadline_ms) {
  return WaitUntil(
      [&] {
        for (const VoiceBytes& d : datagrams_) {
          // The earliest datagram of that type, as with WaitForRequest.
          if (d.size() >= 3 && d[2] == type) {
            *datagram = d;
            return true;
          }
        }
        return false;
      },
      deadline_ms);
}

bool FakeVoiceServer::WaitForDatagramCount(std::uint8_t type, std::size_t n, int deadline_ms) {
  return WaitUntil(
      [&] {
        return static_cast<std::size_t>(std::count_if(datagrams_.begin(), datagrams_.end(), [&](const VoiceBytes& d) {
                 return d.size() >= 3 && d[2] == type;
               })) >= n;
      },
      deadline_ms);
}

std::vector<VoiceBytes> FakeVoiceServer::Records() {
  return state_.Read([&] { return records_; });
}

std::vector<VoiceBytes> FakeVoiceServer::Datagrams() {
  return state_.Read([&] { return datagrams_; });
}

bool FakeVoiceServer::WaitForRecordCount(std::size_t n, int deadline_ms) {
  return WaitUntil([&] { return records_.size() >= n; }, deadline_ms);
}

bool FakeVoiceServer::WaitForKeepAlives(std::size_t n, int deadline_ms) {
  return WaitUntil([&] { return KeepAlivesLocked() >= n; }, deadline_ms);
}

std::size_t FakeVoiceServer::KeepAliveCount() {
  return state_.Read([&] { return KeepAlivesLocked(); });
}

// Reads records_ directly, so callers run it inside state_, as the two above do.
std::size_t FakeVoiceServer::KeepAlivesLocked() const {
  std::size_t n = 0;
  for (const VoiceBytes& r : records_) n += (r.size() == 15 && r[2] == 6) ? 1 : 0;
  return n;
}

std::uint16_t FakeVoiceServer::client_udp_port() {
  return state_.Read([&] { return client_udp_port_; });
}

bool FakeVoiceServer::Send(const VoiceBytes& bytes) {
  // Goes to the newest connection only; false when none is open or the send fails.
  return state_.Read([&] { return connection_ >= 0 && SendAll(connection_, bytes); });
}

bool FakeVoiceServer::SendDatagram(const VoiceBytes& bytes) {
  const std::uint16_t port = client_udp_port();
  // Zero means no datagram has arrived yet to learn the client's port from.
  if (port == 0) return false;
  const sockaddr_in to = Loopback(port);
  return ::sendto(udp_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(bytes.size());
}

void FakeVoiceServer::SetReading(bool reading) {
  state_.Change([&] { reading_ = reading; });
  // Wakes Run so its next poll set takes the new setting.
  Wake();
}

void FakeVoiceServer::CloseConnection() {
  state_.Change([&] {
    // Only shuts the socket down; ReadTcp closes and removes it once it reads the end of stream,
    // which needs reading_ on.
    if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
  });
}

}  // namespace test_support
