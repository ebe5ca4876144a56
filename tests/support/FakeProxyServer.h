// Loopback proxies for tests, each on 127.0.0.1 at a free port, tunnelling only to
// 127.0.0.1 (any other destination is refused): an HTTPS CONNECT proxy that can ask for
// Basic authentication with a 407 (keeping the connection or closing it) and send data
// right after its "200", and a SOCKS5 proxy with or without user and password. Both
// record what clients sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackListener.h"

namespace test_support {

class FakeConnectProxy {
 public:
  struct Options {
    std::string user;      // empty: no authentication asked
    std::string password;
    bool keep_alive_407 = true;       // "Proxy-Connection: Keep-Alive" on the 407, else close after it
    std::string body_407 = "denied!!!!";  // skipped by the client
    std::string after_200;            // bytes sent right after the 200's empty line
    int status = 0;                   // non-zero: answer every CONNECT with this status
  };

  FakeConnectProxy() : FakeConnectProxy(Options{}) {}
  explicit FakeConnectProxy(Options options);
  ~FakeConnectProxy();

  std::uint16_t port() const { return listener_->port(); }
  int ConnectionsAccepted() const { return listener_->ConnectionsAccepted(); }
  // Every request head received, as sent (up to and including the empty line).
  std::vector<std::string> Requests() const;

 private:
  void Serve(int fd, int stop_fd);

  Options options_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // guarded by mutex_
  std::unique_ptr<LoopbackListener> listener_;  // stopped first by the destructor
};

class FakeSocksProxy {
 public:
  explicit FakeSocksProxy(const std::string& user = "", const std::string& password = "");
  ~FakeSocksProxy();

  std::uint16_t port() const { return listener_->port(); }
  // The greeting, the user-and-password message and the connect request of each
  // connection, concatenated as received.
  std::vector<std::string> Exchanges() const;

 private:
  void Serve(int fd, int stop_fd);

  std::string user_, password_;
  mutable std::mutex mutex_;
  std::vector<std::string> exchanges_;  // guarded by mutex_
  std::unique_ptr<LoopbackListener> listener_;  // stopped first by the destructor
};

// Accepts connections, reads and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::uint16_t port() const { return listener_->port(); }

 private:
  std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace test_support
