// A loopback UDP rendezvous server that speaks the peer-address datagrams: it answers
// address registrations with the sender's public address, counts keep-alives, answers
// peer queries from its registrations, and can drop or delay what it receives. It runs
// on a thread of its own until destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Recorder.h"

namespace test_support {

class FakeRendezvousServer {
 public:
  struct Datagram {
    std::uint32_t command_id = 0;
    std::uint32_t request_id = 0;
    std::uint64_t user_id = 0;
    std::uint16_t from_port = 0;
    std::string bytes;
  };

  FakeRendezvousServer();
  ~FakeRendezvousServer();
  FakeRendezvousServer(const FakeRendezvousServer&) = delete;
  FakeRendezvousServer& operator=(const FakeRendezvousServer&) = delete;

  std::uint16_t port() const { return port_; }

  // The next n datagrams are received and recorded but never answered.
  void DropNext(int n);
  // Answers go out this long after their request arrived.
  void SetAnswerDelay(std::chrono::milliseconds delay);
  // Sends raw bytes from the server's own address to 127.0.0.1:port.
  void SendRaw(std::uint16_t port, const std::string& bytes);

  std::vector<Datagram> Received();
  int CountOf(std::uint32_t command_id);
  // Waits until `count` datagrams of the command have arrived; the deadline bounds a failure.
  bool WaitForCount(std::uint32_t command_id, int count, std::chrono::milliseconds deadline = std::chrono::seconds(10));

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::uint32_t to_ip;  // host order: the address the request came from
    std::uint16_t to_port;
    std::string bytes;
  };
  struct Registration {
    std::uint32_t local_ip = 0;  // host order, as the client registered it
    std::uint16_t local_port = 0;
    std::uint32_t public_ip = 0;  // host order, as seen
    std::uint16_t public_port = 0;
  };

  void Run();
  void SendTo(std::uint32_t ip, std::uint16_t port, const std::string& bytes);
  void Handle(const std::string& bytes, std::uint32_t from_ip, std::uint16_t from_port);

  int fd_ = -1;
  int stop_ = -1;
  std::uint16_t port_ = 0;
  Recorder records_;  // the fields below up to delay_
  std::vector<Datagram> received_;
  std::vector<Pending> pending_;
  std::map<std::uint64_t, Registration> registrations_;  // by user id
  int drop_ = 0;
  std::chrono::milliseconds delay_{0};
  std::thread thread_;
};

}  // namespace test_support
