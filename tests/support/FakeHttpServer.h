// A loopback HTTP/1.1 server for tests: it answers each request from a script (status,
// headers, body, chunked or not, slowly, silence, a close before or in the middle of an
// answer, raw bytes) and records every request it received. It listens on 127.0.0.1 at
// a free port and serves all its connections on a thread of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Recorder.h"

namespace test_support {

struct HttpReply {
  enum class Kind {
    Answer,              // status line, headers and body as below
    Silence,             // read the request, never answer; the connection stays open
    CloseWithoutAnswer,  // read the request and close the connection
    CloseMidBody,        // declare the whole body, send mid_body_bytes of it, close
    Raw,                 // send raw exactly as it stands
  };
  Kind kind = Kind::Answer;
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;           // send the body with chunked coding...
  std::size_t chunk_size = 0;     // ...in chunks of this many bytes (0: one chunk)
  bool content_length = true;     // unchunked: declare the length, else the close ends the body
  bool close_after = false;       // close the connection once the answer is out
  std::size_t pieces = 1;         // write the answer in this many parts...
  int piece_delay_ms = 0;         // ...with this pause between them
  std::size_t mid_body_bytes = 0;  // CloseMidBody
  std::string raw;                 // Raw
  bool held = false;               // answer only once ReleaseHeld lets it go, oldest first

  static HttpReply Ok(const std::string& body, const std::string& content_type = "text/plain");
  static HttpReply Redirect(int status, const std::string& location);
  static HttpReply Of(Kind kind);
  static HttpReply Bytes(const std::string& raw);  // Raw, then close
};

struct HttpRecordedRequest {
  int connection = 0;  // the TCP connection it came on, counted from 0
  std::string method;
  std::string path;
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // chunked bodies are decoded

  // The first header of that name (case-insensitive), or "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string Host() const { return "127.0.0.1"; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string Url(const std::string& path) const;

  // Answers in order, one per request; with none queued a request gets 404.
  void Enqueue(HttpReply reply);
  // Every request for exactly this path (with its query) gets this answer, whatever is
  // queued: for clients that ask for several paths at once.
  void Route(const std::string& path, HttpReply reply);
  std::vector<HttpRecordedRequest> Requests() const;
  // True once at least n requests arrived; false when the deadline passed first.
  bool WaitForRequests(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  int ConnectionsAccepted() const;
  // Closes every open connection from the server's side.
  void CloseConnections();
  // Held answers: how many requests wait for one, and letting the oldest go.
  std::size_t HeldCount() const;
  bool WaitForHeld(std::size_t n, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  void ReleaseHeld();

 private:
  struct Connection {
    int fd = -1;
    int ordinal = 0;
    std::string input;
  };

  void Serve();
  void Accept();
  // False when the connection is to be closed.
  bool Read(Connection& c);
  bool HandleRequests(Connection& c);
  bool Answer(Connection& c, const HttpReply& reply);
  bool SendAll(int fd, const std::string& bytes, std::size_t pieces, int delay_ms);
  HttpReply NextReply(const std::string& path);
  void AnswerReleased();

  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};  // the destructor and CloseConnections write to [1]
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable Recorder records_;  // its lock covers the fields below but connections_ (the server thread's own)
  std::deque<HttpReply> replies_;
  std::map<std::string, HttpReply> routes_;
  std::vector<HttpRecordedRequest> requests_;
  int accepted_ = 0;
  bool stopping_ = false;
  bool close_all_ = false;
  struct Held {
    int fd = -1;
    HttpReply reply;
  };
  std::deque<Held> held_;  // oldest first; answered by the server thread
  std::size_t releases_ = 0;  // ReleaseHeld calls not served yet

  std::vector<Connection> connections_;  // the server thread's only
};

}  // namespace test_support
