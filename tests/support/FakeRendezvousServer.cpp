/*
 * Runs a UDP server on a kernel-chosen loopback port with one thread (Run) that polls the socket
 * and an eventfd. Handle records every datagram, answers registrations and peer queries from the
 * registrations_ map, and queues each answer as a Pending entry. Run sends queued answers once
 * they are due, so every answer takes the same path whether or not a delay is set. All shared
 * fields are read and changed through the Recorder, which tests also use to wait for counts. The
 * destructor signals the eventfd and joins the thread before closing either descriptor.
 */
#include "tests/support/FakeRendezvousServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace test_support {
namespace {

constexpr std::uint32_t kRegistration = 100300;
constexpr std::uint32_t kPeerQuery = 100320;
constexpr std::uint32_t kAddressAnswer = 100400;
constexpr std::uint32_t kPeerAnswer = 100340;

// Reads width bytes little-endian starting at offset: bytes 01 02 give 0x0201.
std::uint64_t Little(const std::string& bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  return value;
}
void PutLittle(std::string& bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}
void PutBig(std::string& bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
  // Writes the most significant byte first, as network order does.
  for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

// A head echoing the request's id, as the server's answers carry it.
std::string AnswerHead(std::uint32_t command, std::size_t size, const std::string& request) {
  // The answer starts zero-filled, so fields it leaves unset read as zero.
  std::string out(size, '\0');
  PutLittle(out, 0, 4, command);
  PutLittle(out, 4, 4, size);
  // Bytes 8..11 of the request, its id, are copied into the answer unchanged.
  PutLittle(out, 8, 4, Little(request, 8, 4));
  return out;
}

}  // namespace

FakeRendezvousServer::FakeRendezvousServer() {
  // Binding port 0 lets the kernel choose, and getsockname then reports the port chosen.
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(in);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof(in)) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
    throw std::runtime_error("rendezvous server: no loopback UDP socket");
  }
  port_ = ntohs(in.sin_port);
  // Becomes readable when the destructor writes to it, which wakes poll in Run.
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

FakeRendezvousServer::~FakeRendezvousServer() {
  const std::uint64_t one = 1;
  (void)!::write(stop_, &one, sizeof(one));
  // Joined before the descriptors close, so Run never polls a closed descriptor.
  thread_.join();
  ::close(stop_);
  ::close(fd_);
}

void FakeRendezvousServer::DropNext(int n) {
  records_.Change([&] { drop_ = n; });
}

void FakeRendezvousServer::SetAnswerDelay(std::chrono::milliseconds delay) {
  records_.Change([&] { delay_ = delay; });
}

void FakeRendezvousServer::SendRaw(std::uint16_t port, const std::string& bytes) { SendTo(INADDR_LOOPBACK, port, bytes); }

void FakeRendezvousServer::SendTo(std::uint32_t ip, std::uint16_t port, const std::string& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(ip);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

std::vector<FakeRendezvousServer::Datagram> FakeRendezvousServer::Received() {
  return records_.Read([&] { return received_; });
}

int FakeRendezvousServer::CountOf(std::uint32_t command_id) {
  return records_.Read([&] {
    return static_cast<int>(std::count_if(received_.begin(), received_.end(),
                                          [&](const Datagram& d) { return d.command_id == command_id; }));
  });
}

bool FakeRendezvousServer::WaitForCount(std::uint32_t command_id, int count, std::chrono::milliseconds deadline) {
  return records_.WaitFor(
      [&] {
        return std::count_if(received_.begin(), received_.end(),
                             [&](const Datagram& d) { return d.command_id == command_id; }) >= count;
      },
      deadline);
}

void FakeRendezvousServer::Run() {
  std::string buffer(65536, '\0');
  for (;;) {
    // -1 makes poll wait with no timeout while nothing is queued.
    int timeout_ms = -1;
    records_.Change([&] {
      const auto now = std::chrono::steady_clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->due <= now) {
          // Due answers are sent from the loop thread, while the recorder is held.
          SendTo(it->to_ip, it->to_port, it->bytes);
          it = pending_.erase(it);
        } else {
          // One millisecond is added because the cast rounds down: 2.4 ms left becomes 3, so the
          // wake never comes before the answer is due.
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->due - now).count() + 1;
          timeout_ms = timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
          ++it;
        }
      }
    });
    pollfd fds[2] = {{stop_, POLLIN, 0}, {fd_, POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return;
    // Any event on the eventfd ends the thread.
    if (fds[0].revents != 0) return;
    // A timeout leads back to the top, where the due answers are sent.
    if ((fds[1].revents & POLLIN) == 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (got < 0) continue;
    Handle(buffer.substr(0, static_cast<std::size_t>(got)), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
  }
}

void FakeRendezvousServer::Handle(const std::string& bytes, std::uint32_t from_ip, std::uint16_t from_port) {
  records_.Change([&] {
    Datagram d;
    d.bytes = bytes;
    d.from_port = from_port;
    // Datagrams shorter than 28 bytes are recorded with zero ids and are never answered, since
    // command 0 matches nothing below.
    if (bytes.size() >= 28) {
      d.command_id = static_cast<std::uint32_t>(Little(bytes, 0, 4));
      d.request_id = static_cast<std::uint32_t>(Little(bytes, 8, 4));
      d.user_id = Little(bytes, 20, 8);
    }
    received_.push_back(d);
    // The drop counter is checked after recording, so dropped datagrams still show in Received and
    // CountOf.
    if (drop_ > 0) {
      --drop_;
      return;
    }
    std::string answer;
    // Registration of the same user id again replaces the earlier entry; the local address sits at
    // bytes 28..33, little-endian.
    if (d.command_id == kRegistration && bytes.size() >= 36) {
      registrations_[d.user_id] = Registration{static_cast<std::uint32_t>(Little(bytes, 28, 4)),
                                               static_cast<std::uint16_t>(Little(bytes, 32, 2)), from_ip, from_port};
      // The 34-byte answer carries the sender's address as seen, big-endian, at bytes 28 and 32.
      answer = AnswerHead(kAddressAnswer, 34, bytes);
      PutBig(answer, 28, 4, from_ip);
      PutBig(answer, 32, 2, from_port);
    } else if (d.command_id == kPeerQuery && bytes.size() >= 44) {
      const std::uint64_t peer = Little(bytes, 28, 8);
      // The 62-byte answer carries the peer id, the querier's address big-endian at 40 and 44, and
      // the peer's local and public addresses at 48 and 56, which stay zero for an unknown peer.
      answer = AnswerHead(kPeerAnswer, 62, bytes);
      PutLittle(answer, 28, 8, peer);
      PutBig(answer, 40, 4, from_ip);
      PutBig(answer, 44, 2, from_port);
      auto it = registrations_.find(peer);
      if (it != registrations_.end()) {
        PutLittle(answer, 48, 4, it->second.local_ip);
        PutLittle(answer, 52, 2, it->second.local_port);
        PutBig(answer, 56, 4, it->second.public_ip);
        PutBig(answer, 60, 2, it->second.public_port);
      }
    }
    // Any other command, or a datagram too short for its command, is recorded only.
    if (answer.empty()) return;
    // Sent by the loop's next turn, which runs right after this call.
    pending_.push_back({std::chrono::steady_clock::now() + delay_, from_ip, from_port, std::move(answer)});
  });
}

}  // namespace test_support
