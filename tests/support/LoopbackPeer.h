// Plain blocking-socket peers on 127.0.0.1 for the tests of code that talks TCP or UDP:
// a hand-driven TCP peer (listen or connect, then read and write exact bytes with a
// deadline), a hand-driven UDP peer, and an echo server on a thread of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace test_support {

inline constexpr int kPeerDeadlineMs = 5000;  // bounds a failure only; passing tests never wait on it

// One TCP connection, driven by the test on its own thread.
class LoopbackTcpPeer {
 public:
  LoopbackTcpPeer() = default;
  ~LoopbackTcpPeer();
  LoopbackTcpPeer(const LoopbackTcpPeer&) = delete;
  LoopbackTcpPeer& operator=(const LoopbackTcpPeer&) = delete;

  // Listens on 127.0.0.1, port 0; returns the port.
  std::uint16_t Listen();
  // Takes the next incoming connection (closing any earlier one).
  bool Accept(int deadline_ms = kPeerDeadlineMs);
  bool Connect(std::uint16_t port);
  // Closes the listening socket, so that connects to its port are refused.
  void StopListening();

  bool Write(std::string_view bytes);
  // Exactly n bytes, or what arrived before end of stream, error or the deadline.
  std::string Read(std::size_t n, int deadline_ms = kPeerDeadlineMs);
  // True when the other side closed (after any bytes still unread are skipped).
  bool WaitForEndOfStream(int deadline_ms = kPeerDeadlineMs);
  // Orderly close of the connection (FIN), or a reset (RST) when abort is true.
  void CloseConnection(bool abort = false);

 private:
  int listener_ = -1;
  int connection_ = -1;
};

// A UDP socket bound to 127.0.0.1, port 0.
class LoopbackUdpPeer {
 public:
  LoopbackUdpPeer();
  ~LoopbackUdpPeer();
  LoopbackUdpPeer(const LoopbackUdpPeer&) = delete;
  LoopbackUdpPeer& operator=(const LoopbackUdpPeer&) = delete;

  std::uint16_t port() const { return port_; }
  bool SendTo(std::uint16_t port, std::string_view bytes);
  // One datagram and its sender's port; false on the deadline.
  bool Receive(std::string* bytes, std::uint16_t* from_port, int deadline_ms = kPeerDeadlineMs);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Echoes every TCP connection's bytes and every UDP datagram back to its sender, on one
// thread, until destroyed.
class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  std::uint16_t tcp_port() const { return tcp_port_; }
  std::uint16_t udp_port() const { return udp_port_; }

 private:
  void Run();

  int tcp_ = -1;
  int udp_ = -1;
  int stop_ = -1;  // eventfd that ends Run
  std::uint16_t tcp_port_ = 0;
  std::uint16_t udp_port_ = 0;
  std::thread thread_;
};

}  // namespace test_support
