/*
 * Serves HTTP on one thread, which polls the wake pipe, the listening socket and every open
 * connection. Received bytes pile up per connection until a whole request (head plus a
 * Content-Length or chunked body) can be parsed. Each parsed request is recorded under the
 * Recorder lock, then answered by an exact-path route, else the oldest queued reply, else a 404.
 * Held replies wait in held_ until a ReleaseHeld call and the wake byte let the thread answer
 * them. The destructor and CloseConnections set flags under the lock, then write to the pipe so
 * the thread leaves poll and acts on them.
 */
#include "tests/support/FakeHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

namespace test_support {
namespace {

// Buffered input is capped at this size; a connection whose unparsed bytes grow past it is closed.
constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

// Lowercases ASCII only ('A' + 32 is 'a'), which is enough for the case-insensitive header-name
// matches below.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Strips spaces, tabs and CRs from both ends; a value of only those characters becomes "".
std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Only Redirect uses this table; any status not listed gets the generic reason "Status".
const char* ReasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    default: return "Status";
  }
}

// Decodes a chunked body at input[pos...]; returns the bytes used, 0 while incomplete.
std::size_t DecodeChunked(const std::string& input, std::size_t pos, std::string* body) {
  // The body is cleared first, so re-decoding after an incomplete attempt starts fresh. Example:
  // "5\r\nhello\r\n0\r\n\r\n" gives size 5, appends "hello", moves past its CRLF, reads size 0,
  // then the empty trailer line, and returns 15 with body "hello".
  std::size_t at = pos;
  body->clear();
  while (true) {
    const std::size_t eol = input.find("\r\n", at);
    if (eol == std::string::npos) return 0;
    // strtoul reads hex and stops at the first non-hex character, so a chunk extension after ';'
    // is ignored; a line with no hex digits reads as 0 and ends the body.
    const std::size_t size = std::strtoul(input.substr(at, eol - at).c_str(), nullptr, 16);
    at = eol + 2;
    if (size == 0) {
      // Trailers up to an empty line.
      while (true) {
        const std::size_t end = input.find("\r\n", at);
        if (end == std::string::npos) return 0;
        const bool empty = end == at;
        at = end + 2;
        if (empty) return at - pos;
      }
    }
    // Waits for the chunk data and the two bytes after it; those two bytes are skipped without
    // being checked.
    if (input.size() < at + size + 2) return 0;
    body->append(input, at, size);
    at += size + 2;
  }
}

}  // namespace

HttpReply HttpReply::Ok(const std::string& body, const std::string& content_type) {
  HttpReply r;
  r.body = body;
  r.headers.emplace_back("Content-Type", content_type);
  return r;
}

// There is no body, but content_length stays true, so the answer carries "Content-Length: 0".
HttpReply HttpReply::Redirect(int status, const std::string& location) {
  HttpReply r;
  r.status = status;
  r.reason = ReasonFor(status);
  r.headers.emplace_back("Location", location);
  return r;
}

HttpReply HttpReply::Of(Kind kind) {
  HttpReply r;
  r.kind = kind;
  return r;
}

// close_after makes Answer return false once the raw bytes are out, so the connection is closed.
HttpReply HttpReply::Bytes(const std::string& raw) {
  HttpReply r;
  r.kind = Kind::Raw;
  r.raw = raw;
  r.close_after = true;
  return r;
}

// Returns the value of the first header whose lowercased name matches.
std::string HttpRecordedRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (Lower(n) == Lower(name)) return v;
  }
  return "";
}

bool HttpRecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& h : headers) {
    if (Lower(h.first) == Lower(name)) return true;
  }
  return false;
}

// Binding port 0 on loopback lets the kernel choose a free port, which getsockname reads back. The
// pipe is non-blocking so that Serve's drain loop stops once it is empty. The thread starts last,
// after port_ and every descriptor are set.
FakeHttpServer::FakeHttpServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("FakeHttpServer: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("FakeHttpServer: bind/listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  if (::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("FakeHttpServer: pipe");
  thread_ = std::thread([this] { Serve(); });
}

// stopping_ is set under the lock before the wake byte is written, so Serve finds it when it
// wakes. The join comes before the closes, so the thread never polls a closed descriptor.
FakeHttpServer::~FakeHttpServer() {
  records_.Change([&] { stopping_ = true; });
  const char byte = 0;
  (void)!::write(wake_fds_[1], &byte, 1);
  thread_.join();
  for (Connection& c : connections_) ::close(c.fd);
  ::close(listen_fd_);
  ::close(wake_fds_[0]);
  ::close(wake_fds_[1]);
}

std::string FakeHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeHttpServer::Enqueue(HttpReply reply) {
  records_.Change([&] { replies_.push_back(std::move(reply)); });
}

std::vector<HttpRecordedRequest> FakeHttpServer::Requests() const {
  return records_.Read([&] { return requests_; });
}

bool FakeHttpServer::WaitForRequests(std::size_t n, std::chrono::milliseconds deadline) const {
  return records_.WaitFor([&] { return requests_.size() >= n; }, deadline);
}

int FakeHttpServer::ConnectionsAccepted() const {
  return records_.Read([&] { return accepted_; });
}

// Blocks until the server thread has cleared close_all_, repeating the wait for as long as it
// takes, so no connection from before the call is still open when this returns.
void FakeHttpServer::CloseConnections() {
  records_.Change([&] { close_all_ = true; });
  const char byte = 0;
  (void)!::write(wake_fds_[1], &byte, 1);
  while (!records_.WaitFor([&] { return !close_all_; })) {
  }
}

void FakeHttpServer::Serve() {
  while (true) {
    // The poll set is rebuilt each round: index 0 is the wake pipe, 1 the listener, and index i +
    // 2 is connections_[i].
    std::vector<pollfd> fds;
    fds.push_back({wake_fds_[0], POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any wake drains the pipe fully, so several writes lead to one handling.
    if (fds[0].revents != 0) {
      char drain[16];
      while (::read(wake_fds_[0], drain, sizeof drain) > 0) {
      }
      bool stop = false, closed_all = false;
      records_.Change([&] {
        stop = stopping_;
        if (stop || !close_all_) return;
        for (Connection& c : connections_) ::close(c.fd);
        connections_.clear();
        held_.clear();
        close_all_ = false;
        closed_all = true;
      });
      if (stop) return;
      // connections_ was just emptied, so this round's poll results no longer match it.
      if (closed_all) continue;
    }
    // Runs every round and not only on a wake, so releases that arrived together with other
    // traffic are still served.
    AnswerReleased();
    if (fds[1].revents & POLLIN) Accept();
    // Walk the connections polled this round; ones accepted just now sit past them.
    std::vector<Connection> kept;
    // A connection that Accept appended this round has no poll entry; the i < polled check keeps
    // it out of this round.
    const std::size_t polled = fds.size() - 2;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& c = connections_[i];
      // Any revents (POLLHUP or POLLERR too) leads to recv, which then returns 0 or -1 and ends
      // the connection.
      const bool ready = i < polled && fds[i + 2].revents != 0;
      if (ready && !Read(c)) {
        // Before the close: a later connection may get the same fd.
        records_.Change([&] { std::erase_if(held_, [&](const Held& h) { return h.fd == c.fd; }); });
        ::close(c.fd);
        continue;
      }
      kept.push_back(std::move(c));
    }
    connections_ = std::move(kept);
  }
}

void FakeHttpServer::Accept() {
  // The ordinal comes from accepted_ under the lock, so ConnectionsAccepted and recorded requests
  // number connections the same way.
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  records_.Change([&] {
    Connection c;
    c.fd = fd;
    c.ordinal = accepted_++;
    connections_.push_back(std::move(c));
  });
}

bool FakeHttpServer::Read(Connection& c) {
  char buffer[8192];
  // One recv per ready round; end of stream or an error closes the connection.
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  c.input.append(buffer, static_cast<std::size_t>(n));
  if (c.input.size() > kMaxRequestBytes) return false;
  return HandleRequests(c);
}

// Parses every complete request already buffered, pipelined ones included; true means "keep open,
// wait for more bytes". The request line splits at its first and last space: "GET /a?b HTTP/1.1"
// gives GET, "/a?b" and "HTTP/1.1". A line with fewer than two spaces closes the connection.
bool FakeHttpServer::HandleRequests(Connection& c) {
  while (true) {
    const std::size_t end = c.input.find("\r\n\r\n");
    if (end == std::string::npos) return true;
    HttpRecordedRequest request;
    request.connection = c.ordinal;
    const std::string head = c.input.substr(0, end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t s1 = first.find(' ');
    const std::size_t s2 = first.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) return false;
    request.method = first.substr(0, s1);
    request.path = first.substr(s1 + 1, s2 - s1 - 1);
    request.version = first.substr(s2 + 1);
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const std::size_t colon = line.find(':');
      // Header lines without a colon are skipped.
      if (colon == std::string::npos) continue;
      request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    }
    std::size_t used = end + 4;
    // Chunked coding wins over Content-Length; a missing or non-numeric Content-Length reads as 0,
    // so the body is empty.
    if (Lower(request.Header("Transfer-Encoding")) == "chunked") {
      const std::size_t body_bytes = DecodeChunked(c.input, used, &request.body);
      // Incomplete: the input is left untouched, and the whole request is parsed again when more
      // bytes arrive.
      if (body_bytes == 0) return true;
      used += body_bytes;
    } else {
      const std::size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
      if (c.input.size() < used + length) return true;
      request.body = c.input.substr(used, length);
      used += length;
    }
    c.input.erase(0, used);
    HttpReply reply;
    // Recorded before the reply is chosen, so WaitForRequests also sees requests that get silence,
    // a close or a held reply.
    records_.Change([&] { requests_.push_back(request); });
    reply = NextReply(request.path);
    if (reply.held) {
      records_.Change([&] {
        reply.held = false;
        held_.push_back({c.fd, std::move(reply)});
      });
      return true;  // the client waits for this answer before it sends more
    }
    if (!Answer(c, reply)) return false;
  }
}

std::size_t FakeHttpServer::HeldCount() const {
  return records_.Read([&] { return held_.size(); });
}

bool FakeHttpServer::WaitForHeld(std::size_t n, std::chrono::milliseconds deadline) const {
  return records_.WaitFor([&] { return held_.size() >= n; }, deadline);
}

void FakeHttpServer::ReleaseHeld() {
  records_.Change([&] { ++releases_; });
  const char byte = 0;
  (void)!::write(wake_fds_[1], &byte, 1);
}

// Each pass pairs one pending release with the oldest held reply. Releases made while nothing is
// held stay counted for later held replies. If the reply's descriptor matches no open connection,
// the reply is dropped.
void FakeHttpServer::AnswerReleased() {
  while (true) {
    Held next;
    bool none = false;
    records_.Change([&] {
      none = releases_ == 0 || held_.empty();
      if (none) return;
      --releases_;
      next = std::move(held_.front());
      held_.pop_front();
    });
    if (none) return;
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->fd != next.fd) continue;
      if (!Answer(*it, next.reply)) {
        ::close(it->fd);
        connections_.erase(it);
      }
      break;
    }
  }
}

void FakeHttpServer::Route(const std::string& path, HttpReply reply) {
  records_.Change([&] { routes_[path] = std::move(reply); });
}

// A route is copied and stays in place for later requests; only the queue is consumed. Example: a
// route for "/a" and two queued replies leave the queue intact across any number of "/a" requests.
HttpReply FakeHttpServer::NextReply(const std::string& path) {
  return records_.Read([&] {
    if (auto route = routes_.find(path); route != routes_.end()) return route->second;
    if (replies_.empty()) {
      HttpReply missing;
      missing.status = 404;
      missing.reason = "Not Found";
      return missing;
    }
    HttpReply reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  });
}

// The return value says whether to keep the connection. Silence writes nothing and keeps it;
// CloseWithoutAnswer writes nothing and closes it.
bool FakeHttpServer::Answer(Connection& c, const HttpReply& reply) {
  using Kind = HttpReply::Kind;
  switch (reply.kind) {
    case Kind::Silence:
      return true;
    case Kind::CloseWithoutAnswer:
      return false;
    case Kind::Raw:
      return SendAll(c.fd, reply.raw, reply.pieces, reply.piece_delay_ms) && !reply.close_after;
    default:
      break;
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  std::string body;
  if (reply.chunked) {
    out += "Transfer-Encoding: chunked\r\n";
    // Body "abcde" with chunk_size 2 becomes "2\r\nab\r\n2\r\ncd\r\n1\r\ne\r\n0\r\n\r\n". An empty
    // body sends only the final "0\r\n\r\n".
    const std::size_t step = reply.chunk_size == 0 ? reply.body.size() : reply.chunk_size;
    for (std::size_t at = 0; at < reply.body.size(); at += step) {
      const std::string piece = reply.body.substr(at, step);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      body += size + piece + "\r\n";
    }
    body += "0\r\n\r\n";
  } else {
    if (reply.content_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    // For CloseMidBody, the Content-Length (if declared) counts the full body, but only
    // mid_body_bytes of it are sent; a count past the end sends the whole body.
    body = reply.kind == Kind::CloseMidBody ? reply.body.substr(0, reply.mid_body_bytes) : reply.body;
  }
  if (reply.close_after || !reply.content_length) out += "Connection: close\r\n";
  out += "\r\n" + body;
  if (!SendAll(c.fd, out, reply.pieces, reply.piece_delay_ms)) return false;
  const bool body_ends_with_close = !reply.chunked && !reply.content_length;
  // The connection stays open only when the answer is complete and declares its own end.
  return !(reply.kind == Kind::CloseMidBody || reply.close_after || body_ends_with_close);
}

// The data is split into pieces of ceil(size / pieces) bytes: 10 bytes in 3 pieces go out as 4, 4
// and 2, with the delay before each later piece. Empty data sends nothing and returns true.
bool FakeHttpServer::SendAll(int fd, const std::string& bytes, std::size_t pieces, int delay_ms) {
  if (pieces == 0) pieces = 1;
  const std::size_t step = (bytes.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < bytes.size();) {
    if (at > 0 && delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const std::size_t end = std::min(bytes.size(), at + (step == 0 ? bytes.size() : step));
    while (at < end) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
      // Partial sends continue from where they stopped.
      const ssize_t n = ::send(fd, bytes.data() + at, end - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
  }
  return true;
}

}  // namespace test_support
