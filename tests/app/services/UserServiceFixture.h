// A user service wired to a fresh main connection on a loopback fake main server, with
// the fake shell, store and chat objects, and builders for the server's answers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/OvServer.h"
#include "app/services/UserService.h"
#include "tests/app/services/FakeServiceHost.h"
#include "tests/app/services/ServiceTestKit.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/Recorder.h"

namespace service_test {

using test_support::FakeServiceServer;
using test_support::PacketBytes;
using test_support::ServicePacket;

// Records the service's signals.
class SignalRecorder : public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  ~SignalRecorder() override { DisconnectAll(); }  // before the members: other threads emit to us
  void OnLoginValue(int value);
  void OnSessionKey(std::string key);
  void OnExperience(std::uint64_t id);
  void OnFriendRemoved(int kind, std::uint64_t id);
  bool WaitForLoginValues(std::size_t count);
  std::vector<int> LoginValues();
  std::vector<std::string> SessionKeys();
  std::vector<std::uint64_t> Experiences();
  std::vector<std::pair<int, std::uint64_t>> Removed();

 private:
  test_support::RecordList<int> login_values_;
  test_support::RecordList<std::string> keys_;
  test_support::RecordList<std::uint64_t> experiences_;
  test_support::RecordList<std::pair<int, std::uint64_t>> removed_;
};

class UserServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Sends a frame to the service and waits until it and everything before it ran.
  void Deliver(std::uint32_t command, const std::vector<std::uint8_t>& body, std::uint32_t sequence = 0);
  // The last packet with this command the server received.
  ServicePacket Sent(std::uint32_t command, int nth = 0);
  // Logs in through a fake server that answers every list request.
  void LogIn(int status = 5);

  FakeServiceServer server;
  FakeServiceHost host;
  FakeUserStore store;
  FakeChatLink chat;
  ErrorRecorder errors;
  SignalRecorder signals;
  std::unique_ptr<OvServer> link;
  std::unique_ptr<UserService> service;

 private:
  std::uint32_t sentinel_ = 0;
};

std::vector<std::uint8_t> LoginAnswerBody(const std::string& key, std::uint32_t profile_version,
                                          std::uint32_t friend_version, std::uint32_t team_version);
std::vector<std::uint8_t> ProfileBody(std::uint64_t user_id, std::uint32_t avatar = 1);
PacketBytes& AddTeam(PacketBytes& out, std::uint32_t team_id, std::uint32_t mark, const std::string& name);
PacketBytes& AddFriend(PacketBytes& out, std::uint64_t id, const std::string& note, std::uint32_t team,
                       std::uint32_t mask);

}  // namespace service_test
