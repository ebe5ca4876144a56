// A loopback transfer server for the IM engine's tests: answers the login, relays
// one-to-one text pieces, customer-service chat and picture notes between the clients
// logged in on it (writing the sender's id where the receiver's stood, as the real one
// does), acknowledges text, answers heart beats and customer-service requests. Every
// packet is recorded by the service server underneath.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "tests/support/FakeServiceServer.h"

namespace test_support {

class FakeTransferServer {
 public:
  FakeTransferServer();

  FakeServiceServer& server() { return server_; }
  std::uint16_t port() const { return server_.port(); }

  // The status word of the next login answers (1 logged in, 3 customer service).
  void SetLoginStatus(std::uint32_t status);
  // Whether heart beats are answered (they are by default).
  void SetAnswerHeartBeats(bool on);
  // The user id the customer-service answer names.
  void SetCustomerServiceId(std::uint64_t user_id);
  // Relays this command to the user whose id stands at receiver_offset of the packet
  // (writing the sender's id there when put_sender). When that user is not logged in
  // here and offline_notice is set, the sender gets the notice 2010010 {u32 command,
  // u32 2, u64 receiver} instead. Before clients connect.
  void RelayCommand(std::uint32_t command, std::size_t receiver_offset, bool put_sender, bool offline_notice);
  // File offers (700410) go unchanged to their receiver (the u64 at packet offset 28);
  // when the receiver is not logged in here, the sender gets the notice 2010020
  // {u32 700410, u32 2, u64 receiver, u32 0} instead. Before clients connect.
  void RelayFileOffers();
  // Pushes a notice 2010020 {command, result, id, sub-type} to a logged-in user.
  bool SendTransferNotice(std::uint64_t user_id, std::uint32_t command, std::uint32_t result, std::uint64_t id,
                          std::uint32_t sub_type);
  // The connection a logged-in user speaks on, or -1.
  int ConnectionOf(std::uint64_t user_id) const;

 private:
  FakeServiceServer::Frames Relay(const ServicePacket& packet, std::size_t receiver_offset, bool put_sender);
  std::uint64_t UserOn(int connection) const;

  mutable std::mutex mutex_;
  std::map<std::uint64_t, int> connections_;  // user id -> connection
  std::uint32_t login_status_ = 1;
  bool answer_heart_beats_ = true;
  std::uint64_t customer_service_id_ = 0;
  // Last, so it is destroyed first: its read threads run the scripts that use the
  // fields above until its destructor has joined them.
  FakeServiceServer server_{FakeServiceServer::HeaderTime::Seconds};
};

}  // namespace test_support
