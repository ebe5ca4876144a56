/*
 * Test fixture that wires a UserService to a fresh OvServer on a loopback fake server, records its
 * signals, and builds the server's answer bodies. SetUp connects every slot before the first
 * Reconnect so no emission is missed. Tests then drive the service either by calling it and
 * reading packets back with Sent, or by pushing frames with Deliver. Deliver only returns once a
 * trailing marker frame has been handled, so whatever the test pushed has taken effect. LogIn
 * scripts the server so a full login completes before the test body goes on.
 */
#include "tests/app/services/UserServiceFixture.h"

#include <algorithm>

#include "app/services/user_commands.h"

namespace service_test {

void SignalRecorder::OnLoginValue(int value) { login_values_.Add(value); }
void SignalRecorder::OnSessionKey(std::string key) { keys_.Add(std::move(key)); }
void SignalRecorder::OnExperience(std::uint64_t id) { experiences_.Add(id); }
void SignalRecorder::OnFriendRemoved(int kind, std::uint64_t id) { removed_.Add({kind, id}); }

// Blocks until at least count values are recorded or kDeadline passes, returning false on timeout.
bool SignalRecorder::WaitForLoginValues(std::size_t count) { return login_values_.WaitCount(count, kDeadline); }

std::vector<int> SignalRecorder::LoginValues() { return login_values_.Items(); }
std::vector<std::string> SignalRecorder::SessionKeys() { return keys_.Items(); }
std::vector<std::uint64_t> SignalRecorder::Experiences() { return experiences_.Items(); }
std::vector<std::pair<int, std::uint64_t>> SignalRecorder::Removed() { return removed_.Items(); }

void UserServiceTest::SetUp() {
  // Connection number 1; the fake server's error reports carry this number as their first element.
  link = std::make_unique<OvServer>(FakeServiceServer::AddressNetworkOrder(), server.port(), 1);
  link->SignalError.Connect(&errors, &ErrorRecorder::OnError);
  // The service is attached and all of its signals are connected before Reconnect below, so even
  // the earliest emission reaches the recorder.
  service = std::make_unique<UserService>(link.get(), &host, &store, &chat);
  service->AttachToConnection();
  service->SignalLoginValue.Connect(&signals, &SignalRecorder::OnLoginValue);
  service->SignalSessionKey.Connect(&signals, &SignalRecorder::OnSessionKey);
  service->SignalExperience.Connect(&signals, &SignalRecorder::OnExperience);
  service->SignalFriendRemoved.Connect(&signals, &SignalRecorder::OnFriendRemoved);
  // Reconnect must report 1, and the server must also have seen the connection before a test sends
  // anything.
  ASSERT_EQ(link->Reconnect(), 1);
  ASSERT_TRUE(server.WaitForConnections(1));
}

void UserServiceTest::TearDown() {
  // The service goes first, while its connection still reads: it must detach itself.
  service.reset();
  // Freed only after the service, so the service can still detach from a live connection.
  link.reset();
}

void UserServiceTest::Deliver(std::uint32_t command, const std::vector<std::uint8_t>& body, std::uint32_t sequence) {
  ASSERT_TRUE(server.SendFrame(command, body, sequence));
  // A verify answer carrying a fresh number marks the end: frames are handled in order.
  const std::vector<std::uint8_t> mark = PacketBytes().U32(0xC0DE0000 + ++sentinel_).Take();
  ASSERT_TRUE(server.SendFrame(user_cmd::kVerifyUserAnswer, mark));
  // Sized once and copied into: g++ 12 -O2 warns falsely about an insert into a 20-byte vector.
  std::vector<std::uint8_t> want(20 + mark.size(), 0);
  std::copy(mark.begin(), mark.end(), want.begin() + 20);
  // The host's event for the verify answer carries twenty zero bytes followed by the mark body;
  // matching the exact bytes ties the wait to this call's mark.
  ASSERT_TRUE(host.WaitForEvent(2031, &want));
}

ServicePacket UserServiceTest::Sent(std::uint32_t command, int nth) {
  auto packet = server.WaitForPacket(command, nth);
  // A missing packet fails the test without aborting it, and an empty ServicePacket comes back so
  // the caller's checks still run.
  EXPECT_TRUE(packet.has_value()) << "no packet " << command << " #" << nth;
  return packet.value_or(ServicePacket{});
}

void UserServiceTest::LogIn(int status) {
  // Versions 1, 1, 1 with an empty friend list and one team 1000000, so the login completes with
  // nothing extra to fetch.
  server.Answer(user_cmd::kLogin, [this](const ServicePacket& p) {
    return FakeServiceServer::Frames{server.Frame(user_cmd::kLoginAnswer, LoginAnswerBody("KEY", 1, 1, 1), p.sequence)};
  });
  server.Answer(user_cmd::kUserInfo, [this](const ServicePacket& p) {
    // Answers with a profile for whatever id the request carries at offset 20, the first body byte
    // after the 20-byte header.
    return FakeServiceServer::Frames{server.Frame(user_cmd::kUserInfoAnswer, ProfileBody(p.U64At(20)))};
  });
  server.Answer(user_cmd::kFriendList, [this](const ServicePacket&) {
    return FakeServiceServer::Frames{server.Frame(user_cmd::kFriendListAnswer, PacketBytes().U32(0).Take())};
  });
  server.Answer(user_cmd::kTeamList, [this](const ServicePacket&) {
    PacketBytes teams;
    teams.U32(1);
    AddTeam(teams, 1000000, 0, "Friends");
    return FakeServiceServer::Frames{server.Frame(user_cmd::kTeamListAnswer, teams.Take())};
  });
  // Counting from the current size lets LogIn run after other logins in the same test.
  const std::size_t before = signals.LoginValues().size();
  ASSERT_EQ(service->UserLogin(host.my_id, "secret", status), 1);
  ASSERT_TRUE(signals.WaitForLoginValues(before + 1));
  // Set only after the login value arrives; presence handling in the host is gated on this flag.
  host.logged_in = true;
}

std::vector<std::uint8_t> LoginAnswerBody(const std::string& key, std::uint32_t profile_version,
                                          std::uint32_t friend_version, std::uint32_t team_version) {
  // Body is 40 + 400 + 4 * 3 = 452 bytes; with the 20-byte header the host sees a 472-byte answer.
  return PacketBytes()
      .Text(key, 40)
      .Zeros(400)
      .U32(profile_version)
      .U32(friend_version)
      .U32(team_version)
      .Take();
}

std::vector<std::uint8_t> ProfileBody(std::uint64_t user_id, std::uint32_t avatar) {
  // The avatar sits at offset 473 (8 id bytes plus 465 zeros), and padding brings the body to 1337
  // bytes.
  return PacketBytes().U64(user_id).Zeros(473 - 8).U32(avatar).Zeros(1337 - 477).Take();
}

PacketBytes& AddTeam(PacketBytes& out, std::uint32_t team_id, std::uint32_t mark, const std::string& name) {
  // Each team entry is 4 + 4 + 45 = 53 bytes; callers write the entry count first.
  return out.U32(team_id).U32(mark).Text(name, 45);
}

PacketBytes& AddFriend(PacketBytes& out, std::uint64_t id, const std::string& note, std::uint32_t team,
                       std::uint32_t mask) {
  // Each friend entry is 8 + 45 + 4 + 4 = 61 bytes, following a leading U32 count.
  return out.U64(id).Text(note, 45).U32(team).U32(mask);
}

}  // namespace service_test
