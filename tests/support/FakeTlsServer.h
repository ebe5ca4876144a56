// A loopback TLS server for tests: it listens on 127.0.0.1 at a free port, makes the
// handshake with a certificate of TestCa, and hands each connection to a handler on a
// thread of its own. RelayTo makes it a TLS front for a plain server (FakeHttpServer,
// for https), so the same fakes serve both. A client trusts it through the CA file of
// the TestCa that issued its certificate.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/LoopbackListener.h"
#include "tests/support/TestCertificates.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace test_support {

// One accepted connection after its handshake; used on its handler's thread only.
class TlsServerConnection {
 public:
  TlsServerConnection(int fd, SSL* ssl, int stop_fd) : fd_(fd), ssl_(ssl), stop_fd_(stop_fd) {}

  // Encrypts text and writes the records in that many parts with a pause between them,
  // so that a reader meets a record cut in pieces.
  bool Write(std::string_view text, std::size_t pieces = 1, int piece_delay_ms = 0);
  // Exactly n plain bytes, or what came before the end, an error or the deadline.
  std::string Read(std::size_t n, int deadline_ms = 5000);
  // Closes the TCP connection without a close-notify (as a peer that just hangs up).
  void Close();

  // Internals shared with the server: moves records between the socket and the engine.
  bool Handshake(int deadline_ms);
  bool SendPending(std::size_t pieces = 1, int piece_delay_ms = 0);
  bool ReceiveMore(int deadline_ms);
  int fd() const { return fd_; }
  int stop_fd() const { return stop_fd_; }
  SSL* ssl() const { return ssl_; }

 private:
  int fd_;
  SSL* ssl_;
  int stop_fd_;
  std::string plain_;  // decrypted, not yet read
};

class FakeTlsServer {
 public:
  using Handler = std::function<void(TlsServerConnection&)>;

  FakeTlsServer(const TestCertificate& certificate, Handler handler);
  ~FakeTlsServer();
  FakeTlsServer(const FakeTlsServer&) = delete;
  FakeTlsServer& operator=(const FakeTlsServer&) = delete;

  std::uint16_t port() const { return listener_->port(); }
  int HandshakesCompleted() const { return handshakes_; }
  // A handler that relays plain bytes both ways to 127.0.0.1:port until either side closes.
  static Handler RelayTo(std::uint16_t port);

 private:
  void Serve(int fd, int stop_fd);

  SSL_CTX* ctx_ = nullptr;
  Handler handler_;
  std::atomic<int> handshakes_{0};
  std::unique_ptr<LoopbackListener> listener_;  // stopped first: its threads use the members above
};

}  // namespace test_support
