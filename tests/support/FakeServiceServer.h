// A loopback service server for protocol tests: it listens on 127.0.0.1 (port 0), reads
// 20-byte-header frames from every connection, records each packet, answers from a
// script, pushes notices and raw bytes on request, and can drop or stall a connection.
// The main, group, enterprise and discussion servers use milliseconds in the header's
// time field, the transfer server seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Recorder.h"
#include "tests/support/WaitUntil.h"

namespace test_support {

inline constexpr std::chrono::milliseconds kFakeServerDeadline = kWaitDeadline;

struct ServicePacket {
  int connection = 0;  // 0 for the first accepted connection, then 1, 2, ...
  std::uint32_t command = 0;
  std::uint32_t total_length = 0;
  std::uint32_t sequence = 0;
  std::uint64_t send_time = 0;
  std::vector<std::uint8_t> bytes;  // the whole packet, header included

  std::span<const std::uint8_t> body() const { return std::span(bytes).subspan(bytes.size() < 20 ? bytes.size() : 20); }
  // Little-endian fields at packet offsets (header included, as record tables give them).
  std::uint32_t U32At(std::size_t offset) const;
  std::uint64_t U64At(std::size_t offset) const;
  std::string TextAt(std::size_t offset, std::size_t width) const;
};

class FakeServiceServer {
 public:
  enum class HeaderTime { Milliseconds, Seconds };
  // Frames to write back, in order, to the connection the packet came from.
  using Frames = std::vector<std::vector<std::uint8_t>>;
  using Script = std::function<Frames(const ServicePacket&)>;

  explicit FakeServiceServer(HeaderTime unit = HeaderTime::Milliseconds);
  ~FakeServiceServer();
  FakeServiceServer(const FakeServiceServer&) = delete;
  FakeServiceServer& operator=(const FakeServiceServer&) = delete;

  std::uint16_t port() const { return port_; }
  static std::uint32_t AddressNetworkOrder();  // 127.0.0.1
  static const char* Host() { return "127.0.0.1"; }

  // Replaces the script for a command; commands without one are only recorded.
  void Answer(std::uint32_t command, Script script);
  // A frame with this server's header time; the answer to a request passes its sequence.
  std::vector<std::uint8_t> Frame(std::uint32_t command, std::span<const std::uint8_t> body,
                                  std::uint32_t sequence = 0) const;

  // Writes to a connection (-1: the newest one still open). False when there is none.
  bool Send(std::span<const std::uint8_t> bytes, int connection = -1);
  bool SendFrame(std::uint32_t command, std::span<const std::uint8_t> body, std::uint32_t sequence = 0,
                 int connection = -1);
  // Closes a connection (-1: the newest one still open); the client sees end of stream.
  void CloseConnection(int connection = -1);
  // Resets a connection (-1: the newest one still open): it is closed with a zero linger,
  // so the client's next send or receive fails with a reset. Safe from inside a script.
  void ResetConnection(int connection = -1);
  // While stalled, nothing more is read from any connection and no script runs.
  void Stall(bool on);

  std::vector<ServicePacket> Received() const;
  int CountOf(std::uint32_t command) const;
  // The nth packet (0 first) with this command, waiting for it until the deadline.
  std::optional<ServicePacket> WaitForPacket(std::uint32_t command, int nth = 0,
                                             std::chrono::milliseconds deadline = kFakeServerDeadline) const;
  // Waits until this many connections were accepted in all.
  bool WaitForConnections(int count, std::chrono::milliseconds deadline = kFakeServerDeadline) const;
  // Waits until the client closed (or this server dropped) the connection.
  bool WaitForClosed(int connection, std::chrono::milliseconds deadline = kFakeServerDeadline) const;
  int ConnectionCount() const;

 private:
  struct Connection;

  void AcceptLoop();
  void ReadLoop(Connection* connection);
  bool ReadExact(Connection* connection, std::uint8_t* out, std::size_t length);
  bool WriteTo(Connection* connection, std::span<const std::uint8_t> bytes);
  Connection* Pick(int connection);  // under records_'s lock

  HeaderTime unit_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;

  mutable Recorder records_;  // the fields below; taken after a connection's write_mutex
  std::vector<std::unique_ptr<Connection>> connections_;  // by index; never erased before the end
  std::vector<ServicePacket> received_;
  std::map<std::uint32_t, Script> scripts_;
  bool stalled_ = false;
  bool stopping_ = false;
};

}  // namespace test_support
