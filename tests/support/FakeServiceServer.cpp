/*
 * Serves a framed TCP protocol on loopback. An accept thread makes a Connection for each client,
 * and each Connection gets a reader thread that reads 20-byte headers and bodies, records each
 * packet and runs the script registered for its command, writing back the frames it returns. Tests
 * drive connections by index, or use the newest open one, to send, close, reset or stall them, and
 * wait on received_ and connections_. The Recorder guards every shared field, and a connection's
 * write_mutex serializes writes from scripts and tests. The destructor shuts every socket down,
 * then joins the threads before closing descriptors.
 */
#include "tests/support/FakeServiceServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/PacketBytes.h"

namespace test_support {

namespace {

// 64 MiB.
constexpr std::uint32_t kMaxBody = 64u << 20;  // a client frame past this is a broken stream

}  // namespace

struct FakeServiceServer::Connection {
  // Its position in connections_, the number tests use to pick it.
  int index = 0;
  int fd = -1;
  bool open = true;  // false once either side closed it
  bool reset = false;  // closed by its reader with a zero linger when it ends
  // Taken for every write and before the records' lock, never after it.
  std::mutex write_mutex;
  std::thread reader;
};

std::uint32_t ServicePacket::U32At(std::size_t offset) const { return LoadU32(bytes, offset); }
std::uint64_t ServicePacket::U64At(std::size_t offset) const { return LoadU64(bytes, offset); }
std::string ServicePacket::TextAt(std::size_t offset, std::size_t width) const {
  return LoadText(bytes, offset, width);
}

FakeServiceServer::FakeServiceServer(HeaderTime unit) : unit_(unit) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake server: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = AddressNetworkOrder();
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  // A backlog of 16 pending connections.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("fake server: bind or listen failed");
  }
  port_ = ntohs(address.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
}

FakeServiceServer::~FakeServiceServer() {
  records_.Change([&] {
    // Set under the same lock AcceptLoop checks, so a socket accepted after this is closed rather
    // than getting a reader.
    stopping_ = true;
    for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
  });
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept
  // Only the accept thread appends to connections_, so once it is joined the list can be walked
  // without the lock.
  accept_thread_.join();
  for (auto& c : connections_) {
    if (c->reader.joinable()) c->reader.join();
    // -1 when a reset already closed the socket in its reader.
    if (c->fd >= 0) ::close(c->fd);
  }
  ::close(listen_fd_);
}

std::uint32_t FakeServiceServer::AddressNetworkOrder() { return htonl(INADDR_LOOPBACK); }

void FakeServiceServer::AcceptLoop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Saved before taking the lock, which could change errno.
    const int saved = errno;
    bool go_on = true;
    records_.Change([&] {
      if (fd < 0) {
        // Only EINTR and ECONNABORTED are retried; any other failure, including the shutdown in
        // the destructor, ends the loop.
        go_on = !stopping_ && (saved == EINTR || saved == ECONNABORTED);
        return;
      }
      if (stopping_) {
        ::close(fd);
        go_on = false;
        return;
      }
      const int on = 1;  // answers leave at once, as a real server's do
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      auto connection = std::make_unique<Connection>();
      connection->index = static_cast<int>(connections_.size());
      connection->fd = fd;
      Connection* raw = connection.get();
      connections_.push_back(std::move(connection));
      // The thread starts after the push, under the lock, so index matches the connection's slot.
      raw->reader = std::thread([this, raw] { ReadLoop(raw); });
    });
    if (!go_on) return;
  }
}

// Fills all length bytes, retrying after EINTR; a close or any other error gives false.
bool FakeServiceServer::ReadExact(Connection* connection, std::uint8_t* out, std::size_t length) {
  while (length > 0) {
    const ssize_t got = ::recv(connection->fd, out, length, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

void FakeServiceServer::ReadLoop(Connection* connection) {
  for (;;) {
    bool stop = false;
    // The reader waits here while stalled, so a client's bytes pile up unread in the socket. stop
    // records whether the wait ended for shutdown.
    while (!records_.WaitFor([&] {
      stop = stopping_;
      return !stalled_ || stopping_;
    })) {
    }
    if (stop) break;
    std::uint8_t header[20];
    if (!ReadExact(connection, header, sizeof(header))) break;
    ServicePacket packet;
    packet.connection = connection->index;
    packet.command = LoadU32(header, 0);
    packet.total_length = LoadU32(header, 4);
    packet.sequence = LoadU32(header, 8);
    packet.send_time = LoadU64(header, 12);
    // total_length counts the 20-byte header, so 20 means an empty body; a smaller value or an
    // oversized body ends the connection.
    if (packet.total_length < 20 || packet.total_length - 20 > kMaxBody) break;
    packet.bytes.assign(header, header + 20);
    packet.bytes.resize(packet.total_length);
    if (!ReadExact(connection, packet.bytes.data() + 20, packet.total_length - 20)) break;
    // The script is copied under the lock and run outside it, so no lock is held while it runs or
    // its frames are sent.
    Script script;
    records_.Change([&] {
      received_.push_back(packet);
      auto it = scripts_.find(packet.command);
      if (it != scripts_.end()) script = it->second;
    });
    if (script) {
      for (const auto& frame : script(packet)) WriteTo(connection, frame);
    }
  }
  // Waits out any write in progress before the socket is closed below.
  std::lock_guard<std::mutex> writing(connection->write_mutex);  // always taken before the records' lock
  records_.Change([&] {
    connection->open = false;
    // Without a reset, the descriptor stays open until the destructor closes it.
    if (connection->reset) {
      // The last close of a socket with a zero linger is what sends the reset.
      ::close(connection->fd);
      connection->fd = -1;
    }
  });
}

void FakeServiceServer::ResetConnection(int connection) {
  records_.Change([&] {
    Connection* target = Pick(connection);
    // fd < 0 means the reader already closed it.
    if (target == nullptr || target->fd < 0) return;
    // Lingering on with a zero timeout makes the close abortive.
    const linger abort{1, 0};
    ::setsockopt(target->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    target->reset = true;
    // Wakes the reader without telling the client anything; it closes the socket.
    ::shutdown(target->fd, SHUT_RD);
  });
}

bool FakeServiceServer::WriteTo(Connection* connection, std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(connection->write_mutex);
  const std::uint8_t* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
    const ssize_t sent = ::send(connection->fd, at, left, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    at += sent;
    left -= static_cast<std::size_t>(sent);
  }
  return true;
}

void FakeServiceServer::Answer(std::uint32_t command, Script script) {
  // Replaces any script already set for the command.
  records_.Change([&] { scripts_[command] = std::move(script); });
}

std::vector<std::uint8_t> FakeServiceServer::Frame(std::uint32_t command, std::span<const std::uint8_t> body,
                                                   std::uint32_t sequence) const {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  // The header time is in milliseconds or seconds since the epoch, chosen by the unit given at
  // construction.
  const std::uint64_t time = unit_ == HeaderTime::Milliseconds
                                 ? static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count())
                                 : static_cast<std::uint64_t>(duration_cast<seconds>(since_epoch).count());
  return ServiceFrame(command, body, sequence, time);
}

// Call with the records' lock held. A non-negative index returns that connection, even when
// closed, or nullptr if out of range; a negative one returns the newest open connection.
FakeServiceServer::Connection* FakeServiceServer::Pick(int connection) {
  if (connection >= 0) {
    return connection < static_cast<int>(connections_.size()) ? connections_[connection].get() : nullptr;
  }
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
    if ((*it)->open) return it->get();
  }
  return nullptr;
}

bool FakeServiceServer::Send(std::span<const std::uint8_t> bytes, int connection) {
  // The pointer stays valid after the lock is released, since connections are owned by
  // connections_ until the destructor.
  Connection* target = records_.Read([&] { return Pick(connection); });
  return target != nullptr && WriteTo(target, bytes);
}

bool FakeServiceServer::SendFrame(std::uint32_t command, std::span<const std::uint8_t> body,
                                  std::uint32_t sequence, int connection) {
  return Send(Frame(command, body, sequence), connection);
}

void FakeServiceServer::CloseConnection(int connection) {
  records_.Change([&] {
    Connection* target = Pick(connection);
    // nullptr means there is no such connection, and nothing is done.
    if (target == nullptr) return;
    // The reader thread keeps the descriptor until the end; shutting down both ways is
    // what the client sees as the server closing.
    ::shutdown(target->fd, SHUT_RDWR);
  });
}

void FakeServiceServer::Stall(bool on) {
  // Takes effect before the reader's next frame; a frame it is already reading still completes.
  records_.Change([&] { stalled_ = on; });
}

std::vector<ServicePacket> FakeServiceServer::Received() const {
  return records_.Read([&] { return received_; });
}

int FakeServiceServer::CountOf(std::uint32_t command) const {
  return records_.Read([&] {
    int count = 0;
    for (const ServicePacket& p : received_) count += p.command == command ? 1 : 0;
    return count;
  });
}

std::optional<ServicePacket> FakeServiceServer::WaitForPacket(std::uint32_t command, int nth,
                                                              std::chrono::milliseconds deadline) const {
  std::optional<ServicePacket> found;
  records_.WaitFor(
      [&] {
        int seen = 0;
        for (const ServicePacket& p : received_) {
          if (p.command != command) continue;
          // nth counts from zero: nth 1 returns the second packet of the command.
          if (seen++ == nth) {
            found = p;
            return true;
          }
        }
        return false;
      },
      deadline);
  // Empty when the deadline passes first.
  return found;
}

bool FakeServiceServer::WaitForConnections(int count, std::chrono::milliseconds deadline) const {
  return records_.WaitFor([&] { return static_cast<int>(connections_.size()) >= count; }, deadline);
}

bool FakeServiceServer::WaitForClosed(int connection, std::chrono::milliseconds deadline) const {
  // An index not yet accepted counts as still open.
  return records_.WaitFor(
      [&] { return connection < static_cast<int>(connections_.size()) && !connections_[connection]->open; },
      deadline);
}

int FakeServiceServer::ConnectionCount() const {
  return records_.Read([&] { return static_cast<int>(connections_.size()); });
}

}  // namespace test_support
