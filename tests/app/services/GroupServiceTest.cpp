/*
 * Drives a GroupService through a fake server. Each test delivers hand-built packet bodies and
 * checks the requests sent, the events posted to the fake host, the store calls and the service's
 * group tables. Helpers lay out a group list entry, a group info body and a member list body in
 * the byte order the service reads them. LogIn and LogInWithGroup play the login, so tests start
 * from known groups. The row tables run in order against one state, so each row depends on what
 * earlier rows changed.
 */
#include <gtest/gtest.h>

#include "tests/app/services/OrgServiceFixture.h"

namespace service_test {
namespace {

constexpr std::uint64_t kGroupA = 501, kGroupB = 502, kGroupC = 503;

// One entry of the login list: group id, a 45-byte note, a mask, then the info stamp and the
// member stamp that the login compares with the saved list.
std::vector<std::uint8_t> GroupListEntry(std::uint64_t id, std::uint32_t info_stamp, std::uint32_t member_stamp,
                                    std::uint32_t mask = 0, const std::string& note = "") {
  return PacketBytes().U64(id).Text(note, 45).U32(mask).U32(info_stamp).U32(member_stamp).Take();
}

std::vector<std::uint8_t> GroupInfoBody(std::uint64_t id, std::uint64_t creator,
                                        std::vector<std::uint64_t> managers = {}) {
  PacketBytes b;
  // Group id, a zero, a 45-byte name, two u32 values, padding, 300-byte show and news texts, then
  // the creator and four manager slots, padded with zeros or cut to four.
  b.U64(id).U32(0).Text("name", 45).U32(1).U32(2).Zeros(268).Text("show", 300).Text("news", 300).U64(creator);
  managers.resize(4, 0);
  for (const std::uint64_t m : managers) b.U64(m);
  return b.Take();
}

std::vector<std::uint8_t> GroupMembersBody(std::uint64_t id, const std::vector<std::uint64_t>& members) {
  PacketBytes b;
  b.U64(id).U32(static_cast<std::uint32_t>(members.size()));
  // Each member entry repeats the group id before the user id and a 45-byte text.
  for (const std::uint64_t m : members) b.U64(id).U64(m).Text("", 45);
  return b.Take();
}

GroupInfoRecord GroupInfoOf(std::uint64_t id, std::uint64_t creator, std::vector<std::uint64_t> managers = {}) {
  return *RecordFromBody<GroupInfoRecord>(GroupInfoBody(id, creator, std::move(managers)));
}

class GroupServiceTest : public OrgServiceTest {
 protected:
  void SetUp() override {
    Start({3, 4018020, 5039, [](std::uint32_t n) { return PacketBytes().U32(n).Take(); }}, [this] {
      return std::make_unique<GroupService>(main_link.get(), link.get(), &host, &store, &signals);
    });
  }
  GroupService& service() { return static_cast<GroupService&>(*frame); }

  // Logs in with these list entries and answers nothing.
  void LogIn(const std::vector<std::vector<std::uint8_t>>& entries) {
    PacketBytes body;
    body.U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) body.Raw(e);
    // The list is answered but the info and member requests it causes are not, so the login stays
    // open whenever a group needs fetching.
    ASSERT_EQ(service().Login(), 1);
    Deliver(4001020, body.Take());
  }
  // One group, fully answered.
  void LogInWithGroup(std::uint64_t id, std::uint64_t creator, std::vector<std::uint64_t> managers = {},
                      std::vector<std::uint64_t> members = {}) {
    // With nothing saved, stamps of 1 make the service ask for both the info and the members; both
    // are answered next.
    LogIn({GroupListEntry(id, 1, 1)});
    Deliver(4003020, GroupInfoBody(id, creator, std::move(managers)));
    Deliver(4004020, GroupMembersBody(id, members));
    ASSERT_TRUE(service().IsLoginDone());
    host.ClearEvents();
  }
};

TEST_F(GroupServiceTest, LoginSendsTheSessionKeyAndReloginTypeTwo) {
  ASSERT_EQ(service().Login(), 1);
  ServicePacket login = Sent(4001010);
  // The login request is 72 bytes: the user id at 20, type 1 at 28 and the session key in a
  // 40-byte field at 32. A relogin sends type 2 in the same slot.
  EXPECT_EQ(login.total_length, 72u);
  EXPECT_EQ(login.U64At(20), kMe);
  EXPECT_EQ(login.U32At(28), 1u);
  EXPECT_EQ(login.TextAt(32, 40), "SESSION-KEY");
  ASSERT_EQ(service().Relogin(), 1);
  EXPECT_EQ(Sent(4001010, 1).U32At(28), 2u);

  // An eight-byte 4001040 answer finishes the login with one 0xF0 value and marks the link logged
  // in.
  Deliver(4001040, PacketBytes().Zeros(8).Take());
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF0});
  EXPECT_EQ(link->IsLoggedIn(), 1);
}

TEST_F(GroupServiceTest, LoginWithZeroGroupsIsDoneAtOnce) {
  // An empty list needs no fetch, so the login ends at once.
  LogIn({});
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF0});
  EXPECT_EQ(server.CountOf(4003010) + server.CountOf(4004010), 0);
}

TEST_F(GroupServiceTest, LoginComparesStampsWithTheSavedList) {
  // A: stamps unchanged and cached; B: changed stamps; C: cached but no longer the user's.
  service().LoadSavedList({*ParseGroupListEntry(GroupListEntry(kGroupA, 7, 8)),
                           *ParseGroupListEntry(GroupListEntry(kGroupB, 7, 8)),
                           *ParseGroupListEntry(GroupListEntry(kGroupC, 7, 8))});
  service().LoadCachedInfos({{kGroupA, GroupInfoOf(kGroupA, kAnn)},
                             {kGroupB, GroupInfoOf(kGroupB, kAnn)},
                             {kGroupC, GroupInfoOf(kGroupC, kAnn)}});
  service().LoadCachedMembers({{kGroupA, {{kGroupA, kAnn, ""}}}, {kGroupB, {{kGroupB, kAnn, ""}}}});

  // A's stamps match the saved 7 and 8 and A is cached, so nothing is asked for it. B's info stamp
  // is 9 against 7, so only B's info is asked for. C is missing from the new list.
  LogIn({GroupListEntry(kGroupA, 7, 8), GroupListEntry(kGroupB, 9, 8)});
  // B's info is asked for; its members (same stamp, cached) are not; A is not asked at all.
  EXPECT_EQ(Sent(4003010).U64At(20), kGroupB);
  EXPECT_EQ(server.CountOf(4003010), 1);
  EXPECT_EQ(server.CountOf(4004010), 0);
  EXPECT_TRUE(signals.LoginValues().empty());

  // With B's info in, the login ends. Only B is written to the store, and C is dropped from the
  // infos and from the user's groups even though its info was cached.
  Deliver(4003020, GroupInfoBody(kGroupB, kBob));
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF0});
  EXPECT_EQ(store.Calls(), std::vector<std::string>{"InsertGroupBasicInfo 502"});
  const auto infos = service().Infos();
  EXPECT_EQ(infos.size(), 2u);  // C is dropped at the login-done check
  EXPECT_EQ(infos.at(kGroupB).create_user_id(), kBob);
  EXPECT_EQ(service().GroupIds(), (std::vector<std::uint64_t>{kGroupA, kGroupB}));
  EXPECT_EQ(service().JudgeIsMyGroup(kGroupC), 0);
}

TEST_F(GroupServiceTest, AnUnsavedGroupIsAskedBothWaysAndMembersOfUnknownUsersAreLookedUp) {
  LogIn({GroupListEntry(kGroupA, 1, 1)});
  EXPECT_EQ(Sent(4003010).U64At(20), kGroupA);
  EXPECT_EQ(Sent(4004010).U64At(20), kGroupA);
  // kAnn is listed twice but kept once, and each member is looked up with unless_known true. The
  // login stays open until the info answer below.
  Deliver(4004020, GroupMembersBody(kGroupA, {kAnn, kBob, kAnn}));
  EXPECT_EQ(service().MemberIds(kGroupA), (std::vector<std::uint64_t>{kAnn, kBob}));
  EXPECT_EQ(host.UserRequests(), (std::vector<std::pair<std::uint64_t, bool>>{{kAnn, true}, {kBob, true}}));
  EXPECT_TRUE(signals.LoginValues().empty());
  Deliver(4003020, GroupInfoBody(kGroupA, kMe));
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF0});
}

TEST_F(GroupServiceTest, CountsBeyondTheBodyAreCutToWhatItHolds) {
  ASSERT_EQ(service().Login(), 1);
  // The count of 1000 exceeds the one entry in the body, and only that entry is read. Likewise the
  // member count 0xFFFFFFFF with one entry yields one member.
  Deliver(4001020, PacketBytes().U32(1000).Raw(GroupListEntry(kGroupA, 1, 1)).Take());
  EXPECT_EQ(service().GroupIds(), std::vector<std::uint64_t>{kGroupA});
  Deliver(4004020, PacketBytes().U64(kGroupA).U32(0xFFFFFFFF).U64(kGroupA).U64(kAnn).Text("", 45).Take());
  EXPECT_EQ(service().MemberIds(kGroupA), std::vector<std::uint64_t>{kAnn});
}

TEST_F(GroupServiceTest, MemberChanges) {
  // kMe created kGroupA, and all four manager slots are filled.
  LogInWithGroup(kGroupA, kMe, {kAnn, kBob, 30003, 30004}, {kAnn});

  // Another user joins: listed, announced and looked up; the current user joining changes nothing.
  Deliver(4009030, PacketBytes().U64(kGroupA).U64(kBob).Take());
  Deliver(4009030, PacketBytes().U64(kGroupA).U64(kMe).Take());
  EXPECT_EQ(service().MemberIds(kGroupA), (std::vector<std::uint64_t>{kAnn, kBob}));
  // Only kBob's join posts an event; kMe's own join adds nothing and posts nothing.
  EXPECT_EQ(EventIds(), std::vector<std::uint32_t>{5031});

  // All four manager slots taken: operation 1 changes nothing, the event is still posted.
  host.ClearEvents();
  Deliver(4013020, PacketBytes().U64(kGroupA).U64(40004).U32(1).Take());
  EXPECT_EQ(service().JudgeGroupManagerIsOverflow(kGroupA), 1);
  EXPECT_EQ(EventIds(), std::vector<std::uint32_t>{5038});

  // A removed member leaves the list and every manager slot.
  Deliver(4010020, PacketBytes().U64(kGroupA).U64(kAnn).U32(2).Take());
  EXPECT_EQ(service().MemberIds(kGroupA), std::vector<std::uint64_t>{kBob});
  EXPECT_EQ(service().GetGroupMemRank(kGroupA, kAnn), 99);
  EXPECT_EQ(service().JudgeGroupManagerIsOverflow(kGroupA), 0);
  // Taking kBob's manager role frees a slot, so adding 40004 now succeeds with rank 1, while the
  // creator kMe ranks 0.
  Deliver(4013020, PacketBytes().U64(kGroupA).U64(kBob).U32(2).Take());
  Deliver(4013020, PacketBytes().U64(kGroupA).U64(40004).U32(1).Take());
  EXPECT_EQ(service().GetGroupMemRank(kGroupA, 40004), 1);
  EXPECT_EQ(service().GetGroupMemRank(kGroupA, kMe), 0);

  // The current user removed: gone from all four own tables, conversation gone.
  Deliver(4010020, PacketBytes().U64(kGroupA).U64(kMe).U32(1).Take());
  EXPECT_EQ(service().JudgeIsMyGroup(kGroupA), 0);
  EXPECT_TRUE(service().GroupIds().empty());
  EXPECT_TRUE(service().MemberIds(kGroupA).empty());
  EXPECT_TRUE(service().GroupList().empty());
  EXPECT_EQ(signals.Gone(), (std::vector<std::pair<int, std::uint64_t>>{{2, kGroupA}}));
}

TEST_F(GroupServiceTest, EveryPacketChangesTheTablesAndRaisesItsEvent) {
  LogInWithGroup(kGroupA, kMe, {}, {kAnn});
  // Rows run in order on the group logged in above. kGroupB and kGroupC enter the list only
  // through the created and agreed rows, and the last row removes kGroupA.
  const Row rows[] = {
      {"status", 1009050, PacketBytes().U64(kAnn).U32(4).Take(), {3038},
       [&] { EXPECT_EQ(service().GetUserStatus(kAnn), 4); }},
      {"info of an own group after login", 4003020, GroupInfoBody(kGroupA, kBob), {5028},
       [&] { EXPECT_EQ(service().JudgeMeIsGroupCreater(kGroupA), 0); }},
      {"info of another group", 4003020, GroupInfoBody(kGroupC, kBob), {5028},
       [&] {
         // Info for a group not in the list is cached, but the group does not become the user's.
         EXPECT_EQ(service().JudgeIsMyGroup(kGroupC), 0);
         EXPECT_EQ(service().InfoCache().count(kGroupC), 1u);
       }},
      {"created", 4005020, PacketBytes().U64(kGroupB).Take(), {5024},
       [&] {
         // A created group is appended to the list, and its info is asked for at once in the
         // second 4003010 since login.
         EXPECT_EQ(service().GroupIds(), (std::vector<std::uint64_t>{kGroupA, kGroupB}));
         EXPECT_EQ(Sent(4003010, 1).U64At(20), kGroupB);
       }},
      {"info changed", 4007020,
       PacketBytes().U64(kGroupA).U32(9).Text("renamed", 45).U32(12).Zeros(260).Text("s2", 300).Text("a2", 300).Take(),
       {5029},
       [&] {
         // The change body holds the id, industry 9, the name, avatar 12, padding, then the show
         // and announcement texts; each is copied into the stored info.
         const GroupInfoRecord info = service().Infos().at(kGroupA);
         EXPECT_EQ(info.group_name(), "renamed");
         EXPECT_EQ(info.group_industry(), 9);
         EXPECT_EQ(info.group_avatar(), 12);
         EXPECT_EQ(info.group_announcement(), "a2");
       }},
      {"info changed of a group not ours", 4007020, PacketBytes().U64(kGroupC).Zeros(913).Take(), {}, nullptr},
      {"rights notice", 4011020, {}, {}, nullptr},
      {"apply traffic", 4009010, PacketBytes().U64(kGroupC).U64(kAnn).U64(kMe).U32(1).Text("hi", 128).Take(), {5037},
       nullptr},
      {"own application agreed", 4009010, PacketBytes().U64(kGroupC).U64(kMe).U64(kAnn).U32(2).Text("", 128).Take(),
       {5025, 5037}, [&] { EXPECT_EQ(service().GroupIds().back(), kGroupC); }},
      {"text acknowledgement", 4016020, PacketBytes().Zeros(4).Take(), {}, nullptr},
      // 5039 is also the end mark, so the search answer's event is looked for by its payload.
      {"search answer", 4018020, PacketBytes().U32(1).U64(kGroupA).Take(), {},
       [&] {
         // The posted payload is a 20-byte zero prefix followed by the search answer's body.
         const auto want = PacketBytes().Zeros(20).U32(1).U64(kGroupA).Take();
         EXPECT_EQ(host.Events().front().payload, want);
       }},
      {"picture note", 7004301, PacketBytes().U64(kGroupA).U64(kAnn).Text("pic.png", 37).U32(4).Take(), {},
       [&] { EXPECT_EQ(signals.Pictures().back(), "2/20001/pic.png/4"); }},
      {"heart beat", 40020010, {}, {}, nullptr},
      {"removed", 4006020, PacketBytes().U64(kGroupA).Zeros(45).Take(), {5027},
       [&] {
         // Removing a group drops it from the user's groups, keeps its info in the cache and
         // signals its conversation gone.
         EXPECT_EQ(service().JudgeIsMyGroup(kGroupA), 0);
         EXPECT_EQ(service().InfoCache().count(kGroupA), 1u);
         EXPECT_EQ(signals.Gone().back(), (std::pair<int, std::uint64_t>{2, kGroupA}));
       }},
  };
  RunRows(rows);
}

TEST_F(GroupServiceTest, NoteAndMaskAreKeptUntilTheServerAnswers) {
  LogIn({GroupListEntry(kGroupA, 1, 1, 0, "old")});
  // A group not in the list returns 0 and nothing is sent.
  EXPECT_EQ(service().ModifyGroupNote(kGroupC, "x"), 0);  // not in the list: nothing sent
  const std::uint32_t seq = SequenceOf(4008010, [&] { return service().GroupMaskMsg(kGroupA, 1); });
  ServicePacket sent = Sent(4008010);
  // The request is 77 bytes: the current note "old" in a 45-byte field at 28 and the mask at 73.
  EXPECT_EQ(sent.total_length, 77u);
  EXPECT_EQ(sent.TextAt(28, 45), "old");
  EXPECT_EQ(sent.U32At(73), 1u);
  // Sending does not change the mask; only the answer carrying the same sequence applies it.
  EXPECT_EQ(service().IsMaskGroupMsg(kGroupA), 0);
  host.ClearEvents();
  Deliver(4008020, {}, seq);
  EXPECT_EQ(service().IsMaskGroupMsg(kGroupA), 1);
  EXPECT_EQ(EventIds(), std::vector<std::uint32_t>{5030});
  // Taken back once: the same answer again finds nothing.
  host.ClearEvents();
  Deliver(4008020, {}, seq);
  EXPECT_TRUE(EventIds().empty());
}

TEST_F(GroupServiceTest, ErrorAcknowledgementsByReason) {
  LogIn({GroupListEntry(kGroupA, 1, 1)});
  const std::uint32_t kept = SequenceOf(4008010, [&] { return service().ModifyGroupNote(kGroupA, "n"); });
  const std::uint32_t not_kept = SequenceOf(4006010, [&] { return service().RemoveGroup(kGroupA); });
  // Reasons 18 and 97 post 5040. Reason 22 posts 2034 only for the kept note request, and only the
  // first time; for the RemoveGroup sequence, which is not kept, it posts nothing. Reason 35 posts
  // 2035, 102 posts 5041 and 7 posts nothing.
  const Row rows[] = {
      Refusal(18, 0, {5040}),
      Refusal(97, 0, {5040}),
      Refusal(22, not_kept, {}),
      Refusal(22, kept, {2034}),
      Refusal(22, kept, {}),
      Refusal(35, 0, {2035}),
      Refusal(102, 0, {5041}),
      Refusal(7, 0, {}),
  };
  RunRows(rows);
}

TEST_F(GroupServiceTest, RequestsAreBuiltAsTheServerReadsThem) {
  LogInWithGroup(kGroupA, kMe, {}, {kAnn, kBob});
  ASSERT_EQ(service().CreateGroup("team", 3, "intro", 4), 1);
  ServicePacket p = Sent(4005010);
  // A create request is 633 bytes: the name in a 45-byte field at 20, the two numbers at 65 and
  // 69, and the intro in a 300-byte field at 333.
  EXPECT_EQ(p.total_length, 633u);
  EXPECT_EQ(p.TextAt(20, 45), "team");
  EXPECT_EQ(p.U32At(65), 3u);
  EXPECT_EQ(p.U32At(69), 4u);
  EXPECT_EQ(p.TextAt(333, 300), "intro");

  ASSERT_EQ(service().ReqUpdataGroupInfo(kGroupA, 7, "n", "s", 8, "a"), 1);
  p = Sent(4007010);
  // An info update is 941 bytes. Its fifth argument, 8, lands at 28 and its second, 7, at 77,
  // before the two 300-byte texts at 341 and 641.
  EXPECT_EQ(p.total_length, 941u);
  EXPECT_EQ(p.U32At(28), 8u);
  EXPECT_EQ(p.U32At(77), 7u);
  EXPECT_EQ(p.TextAt(341, 300), "s");
  EXPECT_EQ(p.TextAt(641, 300), "a");

  ASSERT_EQ(service().AddGroupReq(kGroupA, 4, kBob, kMe, "join us"), 1);
  p = Sent(4009010);
  // An add request is 176 bytes: the two user ids at 28 and 36, the operation 4 at 44 and a
  // 128-byte message at 48.
  EXPECT_EQ(p.total_length, 176u);
  EXPECT_EQ(p.U64At(28), kBob);
  EXPECT_EQ(p.U64At(36), kMe);
  EXPECT_EQ(p.U32At(44), 4u);
  EXPECT_EQ(p.TextAt(48, 128), "join us");

  ASSERT_EQ(service().ReqLeaveGroup(kGroupA), 1);
  p = Sent(4010010);
  // Leaving sends the current user at 28 with operation 1.
  EXPECT_EQ(p.U64At(28), kMe);
  EXPECT_EQ(p.U32At(36), 1u);

  ASSERT_EQ(service().SendPictureNotice(kGroupA, "p.png", false), 1);
  EXPECT_EQ(Sent(7004301).U32At(73), 5u);
  ASSERT_EQ(service().GroupFuzzySearch("abc", 2), 1);
  EXPECT_EQ(Sent(4018010).total_length, 69u);
  ASSERT_EQ(service().ReqAllGroupMembers(), 1);
  EXPECT_EQ(Sent(4014010).U64At(20), kGroupA);
  ASSERT_EQ(service().SendHeartBeat(), 1);
  EXPECT_EQ(Sent(40020010).total_length, 20u);

  ASSERT_EQ(service().ReqGroupOnlineStatus(kGroupA), 1);
  // The online-status request goes to the main server with a count at 20 and eight bytes per
  // member id from 24. The group's two members make 24 + 16 bytes, with kBob second at 32. A group
  // not in the list returns 0.
  auto status = main_server.WaitForPacket(1009030);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->total_length, 24u + 16u);
  EXPECT_EQ(status->U32At(20), 2u);
  EXPECT_EQ(status->U64At(32), kBob);
  EXPECT_EQ(service().ReqGroupOnlineStatus(kGroupC), 0);
}

TEST_F(GroupServiceTest, OnlineStatusGoesInPacketsOfFourHundred) {
  std::vector<GroupMemberRecord> many;
  // 850 cached members, loaded with no login at all.
  for (std::uint64_t i = 0; i < 850; ++i) many.push_back({kGroupA, 30000 + i, ""});
  service().LoadCachedMembers({{kGroupA, many}});
  ASSERT_EQ(service().ReqGroupOnlineStatus(kGroupA), 1);
  std::vector<std::uint32_t> counts;
  for (int i = 0; i < 3; ++i) {
    auto p = main_server.WaitForPacket(1009030, i);
    ASSERT_TRUE(p);
    counts.push_back(p->U32At(20));
    EXPECT_EQ(p->total_length, 24u + 8u * p->U32At(20));
  }
  // 850 members split into packets of at most 400: 400, 400 and 50, each 24 + 8 × count bytes
  // long.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{400, 400, 50}));
}

TEST_F(GroupServiceTest, DestroyedWhilePacketsArrive) {
  LogIn({GroupListEntry(kGroupA, 1, 1)});
  for (int i = 0; i < 200; ++i) {
    // 400 frames are queued, so packets are still arriving when the service is destroyed.
    server.SendFrame(1009050, PacketBytes().U64(kAnn + i).U32(1).Take());
    server.SendFrame(4003020, GroupInfoBody(kGroupA, kAnn));
  }
  // Detaches, waiting for a handler under way; the connection reads on with no service.
  frame.reset();
  // The event count at the moment the service is gone.
  const std::size_t events = host.Events().size();
  for (int i = 0; i < 50; ++i) server.SendFrame(1009050, PacketBytes().U64(kBob).U32(1).Take());
  link->Close();
  // No event is posted after destruction, though 50 more status packets reach the connection.
  EXPECT_EQ(host.Events().size(), events);
}

}  // namespace
}  // namespace service_test
