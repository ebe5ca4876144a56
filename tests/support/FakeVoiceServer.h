// A voice server on 127.0.0.1 for the voice client's tests: TCP and UDP on one port
// number, as the client sends its datagrams to the TCP server's host and port. It
// records every control record and datagram it receives, echoes pings, and sends what a
// test hands it. Records are built here byte by byte, apart from the product's codec.
// With channels on it serves several voice clients at once as the real server does: it
// answers create and join, tells the members who joined, left or closed the channel, and
// relays each member's speech datagrams to the others.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Recorder.h"

namespace test_support {

using VoiceBytes = std::vector<std::uint8_t>;

// Control record: length, class, type, mode, status, user, channel, target, then either
// the member ids (little-endian, count first) or a u16 text length and the text.
VoiceBytes VoiceControlRecord(std::uint8_t msg_class, std::uint8_t type, std::uint8_t status, std::uint32_t user,
                              std::uint32_t channel, const std::vector<std::uint32_t>& ids = {},
                              const std::string& text = "", std::uint8_t mode = 0, std::uint32_t target = 0);
VoiceBytes VoiceSpeechDatagram(std::uint32_t user, std::uint32_t sequence, const VoiceBytes& payload);
VoiceBytes VoicePingDatagram(std::uint32_t user, std::uint32_t ping_id, std::uint32_t time_s);

// Big-endian readers over what the server recorded.
std::uint16_t VoiceU16(const VoiceBytes& bytes, std::size_t offset);
std::uint32_t VoiceU32(const VoiceBytes& bytes, std::size_t offset);

// Every method may be called from the test's thread while the server's thread runs.
class FakeVoiceServer {
 public:
  FakeVoiceServer();
  ~FakeVoiceServer();
  FakeVoiceServer(const FakeVoiceServer&) = delete;
  FakeVoiceServer& operator=(const FakeVoiceServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Each waits until the server has seen it; the deadline bounds a failure only.
  bool WaitForConnection(int deadline_ms = 5000);
  // Until the client's connection has ended (its FIN read).
  bool WaitForDisconnect(int deadline_ms = 5000);
  // The first control record received with this type (at offset 3) and a length above
  // 15 (keep-alive pings excluded), waiting for it.
  bool WaitForRequest(std::uint8_t type, VoiceBytes* record, int deadline_ms = 5000);
  bool WaitForDatagram(std::uint8_t type, VoiceBytes* datagram, int deadline_ms = 5000);
  bool WaitForDatagramCount(std::uint8_t type, std::size_t n, int deadline_ms = 5000);
  bool WaitForRecordCount(std::size_t n, int deadline_ms = 5000);  // keep-alives included
  bool WaitForKeepAlives(std::size_t n, int deadline_ms = 5000);

  std::vector<VoiceBytes> Records();    // TCP records, keep-alives included, in order
  std::vector<VoiceBytes> Datagrams();  // UDP datagrams from the client
  std::size_t KeepAliveCount();
  std::uint16_t client_udp_port();      // 0 until the client's first datagram

  bool Send(const VoiceBytes& bytes);            // on the TCP connection
  bool SendDatagram(const VoiceBytes& bytes);    // to the client's UDP port
  void SetReading(bool reading);                 // false: TCP bytes stay in the kernel
  void SetEchoPings(bool echo) { echo_pings_ = echo; }
  void CloseConnection();                        // FIN to the client

  // Before clients connect. Create makes a channel numbered by its creator's id (so a
  // joiner that takes the low 32 bits of its peer's id finds it); join is answered with
  // the members (status 3) and told to them; leave and close are told to the others.
  // The single-client calls above act on the newest connection.
  void EnableChannels();
  bool WaitForMembers(std::uint32_t channel, std::size_t n, int deadline_ms = 5000);
  std::size_t RelayedSpeechCount();
  // Until the datagrams queued to this server's UDP socket and to every voice client's
  // it knows are all read: whatever a client sent before is relayed and taken in.
  bool WaitForUdpRead(int deadline_ms = 10000);
  // Whether a speech datagram from this talker ended a spurt (its payload's end bit).
  bool SawSpurtEnd(std::uint32_t talker);
  // Until no voice client is connected any more.
  bool WaitForNoConnections(int deadline_ms = 5000);
 private:
  // The condition runs under state_, so it reads members, not the accessors.
  bool WaitUntil(const std::function<bool()>& condition, int deadline_ms);
  std::size_t KeepAlivesLocked() const;
  struct Connection {
    int fd = -1;
    VoiceBytes pending;  // TCP bytes not yet a whole record
  };
  void Run();
  void ReadTcp(int fd);
  void ReadUdp();
  // Under lock_: the channel part of a record from one connection.
  void HandleControl(int fd, const VoiceBytes& record);
  void TellMembers(std::uint32_t channel, std::uint32_t except, const VoiceBytes& record);
  void RelaySpeech(const VoiceBytes& datagram);
  void Wake();

  int listener_ = -1;
  int udp_ = -1;
  int wake_ = -1;  // eventfd: stop, or reading switched on again
  std::uint16_t port_ = 0;
  Recorder state_;  // its lock covers the fields marked "under state_" and the records
  int connection_ = -1;  // under state_: the newest connection
  std::vector<Connection> connections_;  // under state_; one unless channels are on
  bool reading_ = true;  // under state_
  bool stop_ = false;    // under state_
  std::atomic<bool> echo_pings_{true};
  bool channels_ = false;  // set before clients connect
  std::map<std::uint32_t, std::vector<std::uint32_t>> members_;  // under state_: channel -> users
  std::map<std::uint32_t, int> control_of_;       // under state_: user -> connection
  std::map<std::uint32_t, std::uint16_t> udp_of_;  // under state_: user -> UDP port
  std::size_t relayed_ = 0;                        // under state_
  std::vector<VoiceBytes> records_;
  std::vector<VoiceBytes> datagrams_;
  std::uint16_t client_udp_port_ = 0;
  std::thread thread_;
};

}  // namespace test_support
