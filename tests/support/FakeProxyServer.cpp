/*
 * Runs three loopback test servers, each on a LoopbackListener that hands every accepted
 * connection's socket and a stop descriptor to a handler. The CONNECT proxy reads request heads
 * one at a time, records each under mutex_, and answers with a forced status, a 407, a 502 or a
 * 200, after which it relays bytes both ways. The SOCKS proxy walks the greeting, the optional
 * user-and-password step and the connect request, recording them once per connection before it
 * tunnels. Both tunnel only to loopback names, and the silent server reads and never answers. Each
 * destructor stops its listener so that no handler still runs on the object.
 */
#include "tests/support/FakeProxyServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "talk_base/base/base64.h"

namespace test_support {
namespace {

// Bounds each wait for readable data, so a stalled client ends a handler instead of hanging the
// test.
constexpr int kDeadlineMs = 5000;

// Reads up to and including the first empty line; "" when the connection ended first.
std::string ReadHead(int fd, int stop_fd) {
  std::string head;
  char c = 0;
  // Heads past 65536 bytes are given up and yield "". Bytes are read one at a time, so nothing
  // after the empty line is taken from the socket before the relay.
  while (head.size() < 65536) {
    if (!WaitReadable(fd, stop_fd, kDeadlineMs) || recv(fd, &c, 1, 0) != 1) return "";
    head += c;
    // The head is complete only once its last four bytes are the blank line.
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
  }
  return "";
}

bool ReadExact(int fd, int stop_fd, std::size_t n, std::string* out) {
  while (n > 0) {
    char chunk[512];
    if (!WaitReadable(fd, stop_fd, kDeadlineMs)) return false;
    // Reads at most what is still owed, so bytes past the n asked for stay in the socket.
    const ssize_t got = recv(fd, chunk, std::min(n, sizeof(chunk)), 0);
    // A closed peer (0) or an error ends the read as a failure.
    if (got <= 0) return false;
    out->append(chunk, static_cast<std::size_t>(got));
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Tunnels only to the loopback interface: tests never reach past the machine.
int ConnectTarget(const std::string& host, std::uint16_t port) {
  // Only these two names pass; any other host, including an IPv6 literal or an empty one, gets -1
  // and the caller's refusal.
  if (host != "127.0.0.1" && host != "localhost") return -1;
  return ConnectLoopback(port);
}

}  // namespace

FakeConnectProxy::FakeConnectProxy(Options options) : options_(std::move(options)) {
  // The callback captures this, so the listener must be stopped before the other members go away,
  // as the destructor does first.
  listener_ = std::make_unique<LoopbackListener>([this](int fd, int stop_fd) { Serve(fd, stop_fd); });
}

FakeConnectProxy::~FakeConnectProxy() { listener_->Stop(); }

std::vector<std::string> FakeConnectProxy::Requests() const {
  std::scoped_lock guard(mutex_);
  return requests_;
}

void FakeConnectProxy::Serve(int fd, int stop) {
  std::string expected;
  // The expected header is built once per connection; with no user it stays empty and every
  // request passes the check below.
  if (!options_.user.empty()) {
    const std::string pair = options_.user + ":" + options_.password;
    talk_base::Base64Encode(pair.data(), pair.size(), &expected);
    expected = "Basic " + expected;
  }
  // Loops only after a keep-alive 407, so the client's retry with credentials arrives on the same
  // connection.
  for (;;) {
    const std::string head = ReadHead(fd, stop);
    if (head.empty()) return;
    {
      std::scoped_lock guard(mutex_);
      // Every head is recorded before it is checked, non-CONNECT requests included.
      requests_.push_back(head);
    }
    if (head.compare(0, 8, "CONNECT ") != 0) return;
    // A forced status answers before any authentication check and always closes.
    if (options_.status != 0) {
      const std::string answer = "HTTP/1.0 " + std::to_string(options_.status) + " No\r\nContent-Length: 0\r\n\r\n";
      SendAll(fd, answer.data(), answer.size());
      return;
    }
    // Matching on the preceding CRLF skips the request line; the header name must match exactly,
    // with one space.
    const std::size_t auth_at = head.find("\r\nProxy-Authorization: ");
    std::string given;
    if (auth_at != std::string::npos) {
      // 23 is the length of the CRLF, "Proxy-Authorization:" and the space.
      const std::size_t from = auth_at + 23;
      // The head always ends in CRLF CRLF, so a closing CRLF is always found.
      given = head.substr(from, head.find("\r\n", from) - from);
    }
    if (!expected.empty() && given != expected) {
      std::string answer = "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"fake\"\r\n";
      if (options_.keep_alive_407) answer += "Proxy-Connection: Keep-Alive\r\n";
      // Content-Length tells the client how many body bytes to skip before it retries.
      answer += "Content-Length: " + std::to_string(options_.body_407.size()) + "\r\n\r\n" + options_.body_407;
      SendAll(fd, answer.data(), answer.size());
      if (!options_.keep_alive_407) return;
      continue;
    }
    const std::size_t target_end = head.find(' ', 8);
    const std::string target = head.substr(8, target_end - 8);
    const std::size_t colon = target.rfind(':');
    const int backend = ConnectTarget(target.substr(0, colon), static_cast<std::uint16_t>(std::atoi(target.c_str() + colon + 1)));
    if (backend < 0) {
      static const char kRefused[] = "HTTP/1.0 502 Bad Gateway\r\n\r\n";
      SendAll(fd, kRefused, sizeof(kRefused) - 1);
      return;
    }
    // after_200 goes out in the same send, right behind the blank line.
    const std::string answer = "HTTP/1.0 200 Connection established\r\n\r\n" + options_.after_200;
    SendAll(fd, answer.data(), answer.size());
    RelayBothWays(fd, backend, stop);
    close(backend);
    return;
  }
}

FakeSocksProxy::FakeSocksProxy(const std::string& user, const std::string& password)
    : user_(user), password_(password) {
  listener_ = std::make_unique<LoopbackListener>([this](int fd, int stop_fd) { Serve(fd, stop_fd); });
}

FakeSocksProxy::~FakeSocksProxy() { listener_->Stop(); }

std::vector<std::string> FakeSocksProxy::Exchanges() const {
  std::scoped_lock guard(mutex_);
  return exchanges_;
}

void FakeSocksProxy::Serve(int fd, int stop) {
  std::string seen;
  // Each path out of Serve calls record exactly once, storing the bytes gathered so far as one
  // entry of exchanges_.
  const auto record = [&] {
    std::scoped_lock guard(mutex_);
    exchanges_.push_back(seen);
  };
  // The two greeting bytes are the version and the number of methods that follow.
  if (!ReadExact(fd, stop, 2, &seen)) return record();
  if (seen[0] != 5) {
    SendAll(fd, "\x05\xFF", 2);
    return record();
  }
  const std::size_t methods_at = seen.size();
  // seen[1] is the method count, so exactly that many method bytes are read.
  if (!ReadExact(fd, stop, static_cast<unsigned char>(seen[1]), &seen)) return record();
  const std::string methods = seen.substr(methods_at);
  const bool want_auth = !user_.empty();
  // With a user set, only method byte 2 is accepted; without one, only 0.
  if (methods.find(want_auth ? '\x02' : '\x00') == std::string::npos) {
    SendAll(fd, "\x05\xFF", 2);
    return record();
  }
  SendAll(fd, want_auth ? "\x05\x02" : "\x05\x00", 2);
  if (want_auth) {
    std::string auth;
    if (!ReadExact(fd, stop, 2, &auth)) return record();
    // auth[1] holds the user length. Reading one more byte than the name also takes the password
    // length, which auth.back() then reads.
    const std::size_t user_length = static_cast<unsigned char>(auth[1]);
    if (!ReadExact(fd, stop, user_length + 1, &auth)) return record();
    const std::size_t pass_length = static_cast<unsigned char>(auth.back());
    if (!ReadExact(fd, stop, pass_length, &auth)) return record();
    seen += auth;
    // With user "ab" and password "xy", auth is 01 02 'a' 'b' 02 'x' 'y': substr(2, 2) is "ab" and
    // substr(5) is "xy".
    const bool ok = auth.substr(2, user_length) == user_ && auth.substr(3 + user_length) == password_;
    SendAll(fd, ok ? "\x01\x00" : "\x01\x01", 2);
    if (!ok) return record();
  }
  std::string request;
  // The four fixed bytes are the version, the command, a reserved byte and the address type in
  // request[3].
  if (!ReadExact(fd, stop, 4, &request)) return record();
  std::string host;
  if (request[3] == 1) {
    if (!ReadExact(fd, stop, 4, &request)) return record();
    host = std::to_string(static_cast<unsigned char>(request[4])) + "." +
           std::to_string(static_cast<unsigned char>(request[5])) + "." +
           std::to_string(static_cast<unsigned char>(request[6])) + "." +
           std::to_string(static_cast<unsigned char>(request[7]));
  } else if (request[3] == 3) {
    // Type 3 carries a length byte at request[4] and the name from offset 5.
    if (!ReadExact(fd, stop, 1, &request)) return record();
    if (!ReadExact(fd, stop, static_cast<unsigned char>(request[4]), &request)) return record();
    host = request.substr(5);
  } else if (request[3] == 4) {
    // A 16-byte address is read but host stays empty, so ConnectTarget refuses it.
    if (!ReadExact(fd, stop, 16, &request)) return record();
  }
  // The two port bytes always end the request, whatever the address type.
  if (!ReadExact(fd, stop, 2, &request)) return record();
  seen += request;
  // Recorded before connecting, so Exchanges shows the request even when the target is refused.
  record();
  const std::size_t p = request.size() - 2;
  // The port is big-endian: bytes 0x1F 0x90 give 8080.
  const auto port = static_cast<std::uint16_t>((static_cast<unsigned char>(request[p]) << 8) |
                                               static_cast<unsigned char>(request[p + 1]));
  const int backend = ConnectTarget(host, port);
  if (backend < 0) {
    SendAll(fd, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    return;
  }
  // Bound on a name (type 3), so that the client reads the longer reply form.
  static const char kReply[] = "\x05\x00\x00\x03\x09localhost\x04\x38";
  // sizeof - 1 sends every byte, including the embedded zeros that a string length would stop at,
  // but not the terminator.
  SendAll(fd, kReply, sizeof(kReply) - 1);
  RelayBothWays(fd, backend, stop);
  close(backend);
}

SilentServer::SilentServer() {
  listener_ = std::make_unique<LoopbackListener>([](int fd, int stop_fd) {
    char sink[256];
    // An infinite wait: the loop ends only when the client closes or WaitReadable fails, and
    // nothing is ever written.
    while (WaitReadable(fd, stop_fd, -1) && recv(fd, sink, sizeof(sink), 0) > 0) {
    }
  });
}

SilentServer::~SilentServer() { listener_->Stop(); }

}  // namespace test_support
