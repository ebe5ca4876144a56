/*
 * Tests how the user service handles answers and notices from the fake server: which UI events it
 * raises, and how its team, friend, profile and status tables change. Each Row may first send a
 * request, because an answer refers to it by sequence. Run then delivers the row's command and
 * body and compares the raised event ids. The rows run in order, so each one depends on the tables
 * the earlier rows left. Further tests check the bodies of outgoing requests, the requests the
 * service refuses, and the setup of the customer-service team.
 */
#include <gtest/gtest.h>

#include "app/services/ui_events.h"
#include "app/services/user_commands.h"
#include "tests/app/services/UserServiceFixture.h"

namespace service_test {
namespace {

constexpr std::uint64_t kDan = 20004, kEve = 20005;

// Body layout: applicant, wanted user, applicant team, wanted team, type, then a 128-byte text,
// 156 bytes in all.
std::vector<std::uint8_t> FriendRequest(std::uint64_t applicant, std::uint64_t wanted, std::uint32_t applicant_team,
                                        std::uint32_t wanted_team, std::uint32_t type) {
  return PacketBytes().U64(applicant).U64(wanted).U32(applicant_team).U32(wanted_team).U32(type).Text("hi", 128).Take();
}

std::vector<std::uint8_t> Status(std::uint64_t user, std::uint32_t status) {
  return PacketBytes().U64(user).U32(status).Take();
}

// A refusal body: the word 1 and then the reason, on which command 100000 dispatches.
std::vector<std::uint8_t> ErrorAck(std::uint32_t reason) { return PacketBytes().U32(1).U32(reason).Take(); }

// The sequence of the request a call sends, for the answer that refers to it.
std::uint32_t SequenceOf(UserServiceTest& t, FakeServiceServer& server, std::uint32_t command,
                         const std::function<int()>& call) {
  // Counting packets first makes WaitForPacket return the packet this call sent. If nothing was
  // sent, the EXPECT fails and 0 is returned.
  const int before = server.CountOf(command);
  EXPECT_EQ(call(), 1);
  auto sent = server.WaitForPacket(command, before);
  EXPECT_TRUE(sent.has_value());
  (void)t;
  return sent ? sent->sequence : 0;
}

class UserServiceDispatch : public UserServiceTest {
 protected:
  struct Row {
    const char* what;
    std::function<std::uint32_t()> before;  // sends the request an answer refers to; its sequence
    std::uint32_t command;
    std::vector<std::uint8_t> body;
    std::vector<std::uint32_t> events;  // UI events raised, in order
    std::function<void(const std::vector<UiEvent>&)> check;
  };

  // Defers the request until Run reaches the row, so it is sent against the tables that the
  // earlier rows left.
  std::function<std::uint32_t()> Kept(std::uint32_t command, std::function<int()> call) {
    return [this, command, call] { return SequenceOf(*this, server, command, call); };
  }

  void Run(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      // Rows without a request deliver with sequence 0.
      const std::uint32_t sequence = row.before ? row.before() : 0;
      // Clearing first leaves only this delivery's events. Each delivery ends with an end mark,
      // which the next step drops.
      host.ClearEvents();
      Deliver(row.command, row.body, sequence);
      std::vector<UiEvent> events = host.Events();
      events.pop_back();  // the end mark
      std::vector<std::uint32_t> ids;
      for (const UiEvent& e : events) ids.push_back(e.id);
      EXPECT_EQ(ids, row.events);
      // The check runs only when the ids matched, so checks can index e[0] and e[1] without going
      // out of range.
      if (row.check && ids == row.events) row.check(events);
    }
  }
};

TEST_F(UserServiceDispatch, EveryAnswerAndNoticeChangesTheTablesAndRaisesItsEvent) {
  // Logging in first gives the service its own id and tables for the answers to act on.
  LogIn(5);
  server.Answer(user_cmd::kUserInfo, {});  // profile requests stay unanswered from here on
  const std::uint64_t me = host.my_id;
  // A missing team yields a default record, so a check reads empty fields instead of throwing.
  auto team = [this](std::uint32_t id) { return service->Teams().count(id) ? service->Teams().at(id) : TeamRecord{}; };
  // An absent friend yields friend_id 0, which the checks use to test for absence.
  auto pal = [this](std::uint64_t id) {
    for (const FriendRecord& f : service->Friends()) {
      if (f.friend_id == id) return f;
    }
    return FriendRecord{};
  };
  // Copies the own profile body, so checks can read fields by body offset.
  auto own_body = [this] {
    const UserInfoRecord own = service->OwnProfile();
    return std::vector<std::uint8_t>(own.body().begin(), own.body().end());
  };

  PacketBytes teams;
  teams.U32(2);
  AddTeam(teams, 2000001, 1, "Work");
  AddTeam(teams, 3000000, 0, "Strangers");
  PacketBytes friends;
  friends.U32(1);
  AddFriend(friends, kAnn, "Ann", 2000001, 0);
  const std::vector<std::uint8_t> long_text(2000, 'a');

  // Order matters: Bob is added before "my request accepted" moves him, Eve before her repeated
  // notice and her deletion, and avatar 7 before the custom avatar row checks it is kept. A team
  // count that overruns the body leaves the table and its count of 3 unchanged.
  const std::vector<Row> rows = {
      {"team list", {}, 1003020, teams.Take(), {},
       [&](auto&) { EXPECT_EQ(team(2000001).team_name, "Work"); EXPECT_EQ(service->GetTeamCount(), 3); }},
      {"team list whose count overruns the body", {}, 1003020, PacketBytes().U32(3).Zeros(53).Take(), {},
       [&](auto&) { EXPECT_EQ(service->GetTeamCount(), 3); }},
      {"empty friend list", {}, 1008030, PacketBytes().U32(0).Take(), {},
       [&](auto&) { EXPECT_TRUE(service->Friends().empty()); }},
      {"friend list", {}, 1008030, friends.Take(), {}, [&](auto&) { EXPECT_EQ(pal(kAnn).note_name, "Ann"); }},
      {"profile with an avatar out of range", {}, 1012020, ProfileBody(kAnn, 150), {ui_event::kUserInfo},
       [&](const std::vector<UiEvent>& e) {
         // 1357 = 20-byte head + profile body. Avatar 150 is out of range, so it is written as 0
         // at body offset 473, both in the event and in the stored profile.
         EXPECT_EQ(e[0].payload.size(), 1357u);
         EXPECT_EQ(test_support::LoadU32(e[0].payload, 20 + 473), 0u);
         EXPECT_EQ(service->Profile(kAnn)->avatar(), 0u);
         // The stored profile is inserted with its head, so the user id sits at byte 20.
         EXPECT_EQ(test_support::LoadU64(store.Inserted().back(), 20), kAnn);
         EXPECT_EQ(service->UserExists(kAnn), 1);
       }},
      {"own profile update answer", Kept(1011010, [&] { return service->UserChangeMood("晴天"); }), 1011020, {},
       {ui_event::kMyInfoChanged},
       [&](auto&) {
         // The answer has no body, so the mood comes from the kept request and is placed in the
         // 300-byte field at body offset 69.
         EXPECT_EQ(test_support::LoadText(own_body(), 69, 300), "晴天");
         EXPECT_EQ(test_support::LoadU64(own_body(), 0), me);
         // Profile() includes the 20-byte head, hence 20 + 69.
         EXPECT_EQ(service->Profile(me)->bytes()[20 + 69], own_body()[69]);
       }},
      {"avatar number answer", Kept(1021010, [&] { return service->UpdataAvatar(7, "", 1); }), 1021020, {},
       {ui_event::kAvatarChanged},
       [&](const std::vector<UiEvent>& e) {
         EXPECT_EQ(e[0].payload.size(), 288u);
         // The avatar number comes from the kept request, not from the empty answer.
         EXPECT_EQ(service->OwnProfile().avatar(), 7u);
       }},
      {"custom avatar answer", Kept(1021010, [&] { return service->UpdataAvatar(0, "/pics/me.png", 2); }), 1021020,
       {}, {ui_event::kAvatarChanged},
       [&](auto&) {
         // The custom path fills the 260-byte field at body offset 477, and the avatar number 7
         // from the row before is kept.
         EXPECT_EQ(test_support::LoadText(own_body(), 477, 260), "/pics/me.png");
         EXPECT_EQ(service->OwnProfile().avatar(), 7u);
       }},
      {"team added", Kept(1002010, [&] { return service->UserAddTeam(2000002, "Golf"); }), 1002020,
       PacketBytes().U32(2000002).Take(), {ui_event::kTeamAdded},
       [&](const std::vector<UiEvent>& e) {
         // 24 = 20-byte head + 4-byte team id. The name and changeable flag come from the kept
         // request.
         EXPECT_EQ(e[0].payload.size(), 24u);
         EXPECT_EQ(team(2000002).team_name, "Golf");
         EXPECT_EQ(team(2000002).changeable, 1u);
       }},
      {"team renamed", Kept(1010001, [&] { return service->UserTeamNameUpdata(2000002, "Tennis"); }), 1010002, {},
       {ui_event::kTeamRenamed},
       [&](const std::vector<UiEvent>& e) {
         // Payload is the head, the team id and the 45-byte new name.
         EXPECT_EQ(e[0].payload, PacketBytes().Zeros(20).U32(2000002).Text("Tennis", 45).Take());
         EXPECT_EQ(team(2000002).team_name, "Tennis");
       }},
      {"team deleted", {}, 1004020, PacketBytes().U32(2000002).Take(), {ui_event::kTeamDeleted},
       [&](auto&) { EXPECT_EQ(service->Teams().count(2000002), 0u); }},
      {"friend request I accepted", {}, 1005010, FriendRequest(kBob, me, 1000000, 2000001, 4),
       {ui_event::kFriendAdded, ui_event::kFriendRequest},
       [&](const std::vector<UiEvent>& e) {
         // Type 4 with me as the wanted user adds Bob to the wanted-side team. The payloads are a
         // 61-byte friend record and 20 + 156 = 176 bytes for the request.
         EXPECT_EQ(pal(kBob).team_id, 2000001u);
         EXPECT_EQ(e[0].payload.size(), 61u);
         EXPECT_EQ(e[1].payload.size(), 176u);
         EXPECT_EQ(chat.Notified().back().friend_id, kBob);
       }},
      {"friend request only asked", {}, 1005010, FriendRequest(kCid, me, 1000000, 0, 1), {ui_event::kFriendRequest},
       [&](auto&) {
         // Type 1 adds no friend, and the chat link is told friend id 0.
         EXPECT_EQ(pal(kCid).friend_id, 0u);
         EXPECT_EQ(chat.Notified().back().friend_id, 0u);
       }},
      {"my request accepted for a known friend", {}, 1005010, FriendRequest(me, kBob, 1000000, 0, 2),
       {ui_event::kFriendChanged, ui_event::kFriendRequest},
       [&](const std::vector<UiEvent>& e) {
         // Type 2 with me as the applicant moves the known friend to the applicant-side team
         // 1000000.
         EXPECT_EQ(pal(kBob).team_id, 1000000u);
         EXPECT_EQ(e[0].payload, PacketBytes().Zeros(20).U64(kBob).Take());
       }},
      {"new friend in a team I do not have", {}, 1005010, FriendRequest(kDan, me, 0, 999, 4),
       {ui_event::kFriendAdded, ui_event::kFriendRequest}, [&](auto&) { EXPECT_EQ(pal(kDan).team_id, 1000000u); }},
      {"friend added notice", {}, 1005040, PacketBytes().U64(kEve).U32(2000001).Take(), {ui_event::kFriendAdded},
       [&](const std::vector<UiEvent>& e) {
         // The notice becomes a friend record with an empty note and shield flag 0. The next row
         // repeats it for a known friend and expects no event.
         EXPECT_EQ(e[0].payload, PacketBytes().U64(kEve).Text("", 45).U32(2000001).U32(0).Take());
       }},
      {"friend added notice again", {}, 1005040, PacketBytes().U64(kEve).U32(2000001).Take(), {}, {}},
      {"friend moved to the blacklist", Kept(1006010, [&] { return service->UserFriendTeamChange(kAnn, 4000000); }),
       1006020, PacketBytes().U64(kAnn).Take(), {ui_event::kFriendChanged},
       [&](auto&) {
         // Moving to team 4000000 keeps the note, sets shield flag 2, and makes Ann still listed
         // but no longer counted as a friend.
         EXPECT_EQ(pal(kAnn).team_id, 4000000u);
         EXPECT_EQ(pal(kAnn).shield_flag, 2u);
         EXPECT_EQ(pal(kAnn).note_name, "Ann");
         EXPECT_EQ(service->JudgeIsBlackList(kAnn), 1);
         EXPECT_EQ(service->JudgeUserIsMaskMsg(kAnn), 1);
         EXPECT_EQ(service->JudgeIsMyFriend(kAnn), 0);
         EXPECT_EQ(service->JudgeIsInFriendList(kAnn), 1);
       }},
      {"friend deleted", {}, 1007020, PacketBytes().U64(kEve).Take(), {ui_event::kFriendDeleted},
       [&](auto&) {
         EXPECT_EQ(pal(kEve).friend_id, 0u);
         // The removal signal carries the pair (1, friend id).
         EXPECT_EQ(signals.Removed().back(), (std::pair<int, std::uint64_t>{1, kEve}));
       }},
      {"status appears offline", {}, 1009050, Status(kBob, 1), {ui_event::kUserStatus}, {}},
      {"status comes online", {}, 1009050, Status(kBob, 3), {ui_event::kUserOnline, ui_event::kUserStatus},
       [&](const std::vector<UiEvent>& e) { EXPECT_EQ(e[0].payload, PacketBytes().Zeros(20).U64(kBob).U32(3).Take()); }},
      {"status to busy", {}, 1009050, Status(kBob, 4), {ui_event::kUserStatus}, {}},
      {"status from 4 to 5", {}, 1009050, Status(kBob, 5), {ui_event::kUserStatus},
       [&](auto&) { EXPECT_EQ(service->GetUserStatus(kBob), 5); }},
      {"personal status answer", {}, 1030020, Status(kCid, 5), {ui_event::kUserStatus},
       [&](auto&) { EXPECT_EQ(service->GetUserStatus(kCid), 5); }},
      {"verify answer", {}, 1010020, PacketBytes().U32(1).Take(), {ui_event::kVerifyUser}, {}},
      {"notice 1020750", {}, 1020750, PacketBytes().U64(5).Take(), {ui_event::kNotice1020750},
       [&](const std::vector<UiEvent>& e) { EXPECT_EQ(e[0].payload.size(), 28u); }},
      {"notice 1020760", {}, 1020760, PacketBytes().U64(5).Take(), {ui_event::kNotice1020760}, {}},
      {"search result", {}, 1050020, PacketBytes().U32(1).Zeros(96).Take(), {ui_event::kSearchResult},
       [&](const std::vector<UiEvent>& e) { EXPECT_EQ(e[0].payload.size(), 120u); }},
      {"text longer than its record", {}, 1506020, PacketBytes().U64(kBob).U32(2000).Raw(long_text).Take(),
       {ui_event::kUserText},
       [&](const std::vector<UiEvent>& e) {
         // 2000 bytes of text are cut to 1023 plus a terminator in the 1024-byte field after the
         // 8-byte sender, so 1032 bytes.
         ASSERT_EQ(e[0].payload.size(), 1032u);
         EXPECT_EQ(test_support::LoadU64(e[0].payload, 0), kBob);
         EXPECT_EQ(test_support::LoadText(e[0].payload, 8, 1024), std::string(1023, 'a'));
       }},
      {"text length past its body", {}, 1506020, PacketBytes().U64(kBob).U32(500).Text("short", 5).Take(),
       {ui_event::kUserText},
       [&](const std::vector<UiEvent>& e) { EXPECT_EQ(test_support::LoadText(e[0].payload, 8, 1024), "short"); }},
      {"own profile flag", {}, 1509020, PacketBytes().U64(me).U32(3).U8(1).Take(), {ui_event::kUserFlag},
       [&](const std::vector<UiEvent>& e) {
         // The flag payload is 33 bytes, and flag 3 of the own profile lives at body offset 1316 +
         // 3.
         EXPECT_EQ(e[0].payload.size(), 33u);
         EXPECT_EQ(own_body()[1316 + 3], 1);
       }},
      {"flag index out of range", {}, 1509020, PacketBytes().U64(me).U32(21).U8(1).Take(), {ui_event::kUserFlag},
       [&](auto&) { EXPECT_EQ(own_body()[1336], 0); }},
      {"own status confirmed", Kept(1009010, [&] { return service->UserOnlineStatusChange(3, 0); }), 1009020, {},
       {ui_event::kOwnStatusChanged}, [&](auto&) { EXPECT_EQ(service->OwnStatus(), 3); }},
      {"status answer with no request", {}, 1009020, {}, {ui_event::kOwnStatusChanged}, {}},
      {"refused: reason 3", {}, 100000, ErrorAck(3), {ui_event::kLoginRefused},
       [&](const std::vector<UiEvent>& e) { EXPECT_FALSE(e[0].had_payload); }},
      {"refused: reason 21", Kept(1006010, [&] { return service->MaskFriendMsg(kBob, 1); }), 100000, ErrorAck(21),
       {ui_event::kRefusedForUser},
       [&](const std::vector<UiEvent>& e) { EXPECT_EQ(e[0].payload, PacketBytes().U64(kBob).Take()); }},
      {"refused: reason 21 with nothing kept", {}, 100000, ErrorAck(21), {}, {}},
      {"refused: reason 35", {}, 100000, ErrorAck(35), {ui_event::kRefused35}, {}},
      {"refused: reason 56", {}, 100000, ErrorAck(56), {ui_event::kLoginRefused},
       [&](const std::vector<UiEvent>& e) { EXPECT_EQ(test_support::LoadU32(e[0].payload, 24), 56u); }},
      {"refused: reason 124", {}, 100000, ErrorAck(124), {ui_event::kRefused124}, {}},
      {"refused: other reason", {}, 100000, ErrorAck(77), {}, {}},
      {"heart beat answer", {}, 1100000, {}, {}, {}},
      {"accepted id without a handler", {}, 1007030, PacketBytes().U64(1).Take(), {}, {}},
      {"forced reset for someone else", {}, 1512020, PacketBytes().U64(me + 1).Take(), {},
       [&](auto&) { EXPECT_EQ(host.restarts.load(), 0); }},
  };
  // Failing rows report their label through SCOPED_TRACE, and later rows still run.
  Run(rows);
  // No row may raise a connection error.
  EXPECT_TRUE(errors.Errors().empty());
}

TEST_F(UserServiceTest, RequestsAreBuiltAsTheServerReadsThem) {
  // The cached friend and team give the calls below a known friend and a team to act on.
  service->LoadCachedFriends({FriendRecord{20001, "Ann", 2000001, 1}});
  service->LoadCachedTeams({TeamRecord{2000001, 1, "Work"}});
  struct Case {
    const char* what;
    std::function<int()> call;
    std::uint32_t command;
    std::vector<std::uint8_t> body;  // empty when the call must send nothing
  };
  const std::uint64_t me = host.my_id;
  // Cases run in order and share the service's tables.
  const Case cases[] = {
      {"own profile", [&] { return service->ReqMyInfo(); }, 1012010, PacketBytes().U64(me).Take()},
      {"team list", [&] { return service->ReqTeamList(); }, 1003010, {}},
      {"team delete", [&] { return service->UserDeleteTeam(2000001); }, 1004010, PacketBytes().U32(2000001).Take()},
      {"note name", [&] { return service->UserFriendNotenameUpdata(20001, "Annie"); }, 1006010,
       PacketBytes().U64(20001).Text("Annie", 45).U32(1000000).U32(1).Take()},
      {"fuzzy search", [&] { return service->UserFuzzySearch("bo", 1, 2, 3, 4); }, 1050010,
       PacketBytes().Text("bo", 45).U32(1).U32(2).U32(3).U32(4).Take()},
      {"apply", [&] { return service->ApplyAddFriend(30001, 1000000, "hello"); }, 1005010,
       PacketBytes().U64(me).U64(30001).U32(1000000).U32(0).U32(1).Text("hello", 128).Take()},
      {"answer", [&] { return service->AnswerAddFriend(30001, 7, 1000000, "ok", 2); }, 1005010,
       PacketBytes().U64(30001).U64(me).U32(7).U32(1000000).U32(2).Text("ok", 128).Take()},
      {"stranger note", [&] { return service->SendStrangerNote(30002, 9); }, 1005030,
       PacketBytes().U64(30002).U32(9).Take()},
      {"friend delete", [&] { return service->UserFriendDelete(20001); }, 1007010,
       PacketBytes().U64(20001).U32(0).Take()},
      {"avatar", [&] { return service->UpdataAvatar(3, "p", 2); }, 1021010,
       PacketBytes().U32(3).Text("p", 260).U32(2).Take()},
      {"verify", [&] { return service->VerifyUseridIsExistReq(30003); }, 1010010, PacketBytes().U64(30003).Take()},
      {"personal status", [&] { return service->ReqPersonalOnlineStatus(30004); }, 1030010,
       PacketBytes().U64(30004).Take()},
      {"log-out notice", [&] { return service->ReqLogOutNotice(); }, 2005001, PacketBytes().Zeros(8).Take()},
  };
  // Each call must return 1 and send exactly the listed body after the packet head.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = server.CountOf(c.command);
    ASSERT_EQ(c.call(), 1);
    const ServicePacket sent = Sent(c.command, before);
    EXPECT_EQ(std::vector<std::uint8_t>(sent.body().begin(), sent.body().end()), c.body);
  }
  // The team delete moved Ann to the default team before the note change above.
  struct Refused {
    const char* what;
    std::function<int()> call;
  };
  // Each of these is refused with 0: a status request for 100000, a stranger note to a friend,
  // renaming an unknown team, and a team change for someone not in the list.
  const Refused refused[] = {
      {"customer service status", [&] { return service->ReqPersonalOnlineStatus(100000); }},
      {"stranger note to a friend", [&] { return service->SendStrangerNote(20001, 1); }},
      {"rename a team I lack", [&] { return service->UserTeamNameUpdata(42, "x"); }},
      {"team change of a stranger", [&] { return service->UserFriendTeamChange(99, 1000000); }},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), 0);
  }
}

TEST_F(UserServiceTest, CustomerServiceTeamIsAddedOnceAndRenamedForServiceAccounts) {
  service->LoadCachedTeams({TeamRecord{3000000, 0, "x"}});
  // Adds team 5000000 with a fixed name and makes IsCustomerServiceFriend report 1.
  service->InitCustomerService();
  EXPECT_EQ(service->Teams().at(5000000).team_name, "客服");
  EXPECT_EQ(service->IsCustomerServiceFriend(), 1);
  service->InitCustomerService();  // already there: only the strangers' name is set
  EXPECT_EQ(service->Friends().size(), 1u);
  EXPECT_EQ(service->Teams().at(3000000).team_name, "陌生人");

  // For a customer-service account, the strangers' team gets another name and team 5000000 is
  // removed.
  chat.self_customer_service = true;
  service->InitCustomerService();
  EXPECT_EQ(service->Teams().at(3000000).team_name, "客户列表");
  EXPECT_EQ(service->Teams().count(5000000), 0u);

  // Sets the status of 100000 to 5. Loading an empty friend list leaves it, and ClearFriendStatus
  // resets it to -1.
  service->GetGuestStatus();
  service->LoadCachedFriends({});
  EXPECT_EQ(service->GetUserStatus(100000), 5);
  service->ClearFriendStatus();
  EXPECT_EQ(service->GetUserStatus(100000), -1);
  const auto events = host.Events();
  // Two events are expected; the second payload is the head, id 100000 and status 1.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload, PacketBytes().Zeros(20).U64(100000).U32(1).Take());
}

}  // namespace
}  // namespace service_test
