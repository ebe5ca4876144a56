/*
 * Drives DiscussService through the org-service fixture. Deliver hands the service a packet under
 * a command id, Sent reads back a request it sent, and the host, store and signals record what it
 * raised. Login sends the list request, and the list answer decides which discussions need info
 * and member requests; login is reported done, as 0xF0000, once the last of those answers is in.
 * Later tests cover member change notices, the table change and event of each incoming packet, and
 * the byte layout of outgoing requests.
 */
#include <gtest/gtest.h>

#include "tests/app/services/OrgServiceFixture.h"

namespace service_test {
namespace {

constexpr std::uint64_t kTalkA = 701, kTalkB = 702, kTalkC = 703;

// A list entry as login reads it: the id, 45 zero bytes, then the info and member stamps that
// login compares with the saved list.
std::vector<std::uint8_t> DiscussionListEntry(std::uint64_t id, std::uint32_t info_stamp, std::uint32_t member_stamp) {
  return PacketBytes().U64(id).Zeros(45).U32(info_stamp).U32(member_stamp).Take();
}

// Info body: the id, a U32, the topic in 45 bytes, a zero U64, then the creator, which
// JudgeMeIsDiscussCreater compares with the current user.
std::vector<std::uint8_t> DiscussionInfoBody(std::uint64_t id, std::uint64_t creator,
                                           const std::string& topic = "topic") {
  return PacketBytes().U64(id).U32(3).Text(topic, 45).U64(0).U64(creator).Take();
}

// Member body: the id and the count, then one (discussion id, user id) pair per member.
std::vector<std::uint8_t> DiscussionMembersBody(std::uint64_t id, const std::vector<std::uint64_t>& members) {
  PacketBytes b;
  b.U64(id).U32(static_cast<std::uint32_t>(members.size()));
  for (const std::uint64_t m : members) b.U64(id).U64(m);
  return b.Take();
}

// A change notice; in MemberChanges type 3 adds the user, 2 removes them, and 1 for the current
// user drops the whole discussion.
std::vector<std::uint8_t> DiscussionChange(std::uint64_t id, std::uint64_t user, std::uint32_t type) {
  return PacketBytes().U64(id).U64(user).U32(type).Take();
}

class DiscussServiceTest : public OrgServiceTest {
 protected:
  void SetUp() override {
    // An error acknowledgement of an unknown reason only raises 5054 with its body.
    Start({5, 100000, 5054, [](std::uint32_t n) { return PacketBytes().U32(n).U32(0).Take(); }}, [this] {
      return std::make_unique<DiscussService>(main_link.get(), link.get(), &host, &store, &signals);
    });
  }
  DiscussService& service() { return static_cast<DiscussService&>(*frame); }

  // Wraps the entries, after their count, as the login list answer, 8001020.
  void LogIn(const std::vector<std::vector<std::uint8_t>>& entries) {
    PacketBytes body;
    body.U32(static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) body.Raw(e);
    Deliver(8001020, body.Take());
  }
};

// With an empty list nothing needs asking, so login is done on the list answer itself, and later
// info and member answers do not report it a second time.
TEST_F(DiscussServiceTest, LoginWithZeroDiscussionsIsDoneOnce) {
  ASSERT_EQ(service().Login(), 1);
  EXPECT_EQ(Sent(8001010).TextAt(32, 40), "SESSION-KEY");
  LogIn({});
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF0000});
  Deliver(8003020, DiscussionInfoBody(kTalkA, kMe));
  Deliver(8004020, DiscussionMembersBody(kTalkA, {kAnn}));
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF0000});
  // The re-login answer emits it again.
  Deliver(8001040, PacketBytes().Zeros(8).Take());
  EXPECT_EQ(signals.LoginValues(), (std::vector<int>{0xF0000, 0xF0000}));
}

// Worked: A's info stamp stays 4 but its member stamp goes from 5 to 6, so only A's members are
// asked for; B is new, so both its info and its members are; C is no longer named and is dropped
// with its cached members. That makes one 8003010 and two 8004010, and login is done only after
// B's members, the last answer. Only B's info reaches the store.
TEST_F(DiscussServiceTest, LoginComparesStampsAndDropsWhatTheServerNoLongerNames) {
  service().LoadSavedList({*ParseDiscussListEntry(DiscussionListEntry(kTalkA, 4, 5)),
                           *ParseDiscussListEntry(DiscussionListEntry(kTalkC, 4, 5))});
  service().LoadCachedInfos({{kTalkA, *RecordFromBody<DiscussInfoRecord>(DiscussionInfoBody(kTalkA, kMe))},
                             {kTalkC, *RecordFromBody<DiscussInfoRecord>(DiscussionInfoBody(kTalkC, kMe))}});
  service().LoadCachedMembers({{kTalkA, {{kTalkA, kAnn}}}, {kTalkC, {{kTalkC, kAnn}}}});
  LogIn({DiscussionListEntry(kTalkA, 4, 6), DiscussionListEntry(kTalkB, 1, 1)});
  EXPECT_EQ(Sent(8003010).U64At(20), kTalkB);
  // The requests reach the server on its own thread: wait for the last one before counting.
  Sent(8004010, 1);
  EXPECT_EQ(server.CountOf(8003010), 1);
  EXPECT_EQ(server.CountOf(8004010), 2);
  Deliver(8003020, DiscussionInfoBody(kTalkB, kAnn));
  Deliver(8004020, DiscussionMembersBody(kTalkA, {kAnn, kBob}));
  EXPECT_TRUE(signals.LoginValues().empty());
  Deliver(8004020, DiscussionMembersBody(kTalkB, {kBob, kCid, kMe}));
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF0000});
  EXPECT_EQ(service().JudgeIsMyDiscuss(kTalkC), 0);
  EXPECT_EQ(service().Members().count(kTalkC), 0u);
  EXPECT_EQ(service().JudgeMeIsDiscussCreater(kTalkA), 1);
  EXPECT_EQ(service().JudgeMeIsDiscussCreater(kTalkB), 0);
  EXPECT_EQ(service().GetDiscussCount(), 2);
  EXPECT_EQ(store.Calls(), std::vector<std::string>{"InsertDiscussBasicInfo 702"});

  // Same users in another order find the discussion; one more or one less does not.
  EXPECT_EQ(service().JudgeDiscussIsExist({kMe, kCid, kBob}), kTalkB);
  EXPECT_EQ(service().JudgeDiscussIsExist({kBob, kAnn}), kTalkA);
  EXPECT_EQ(service().JudgeDiscussIsExist({kBob, kCid}), 0u);
  EXPECT_EQ(service().JudgeDiscussIsExist({kBob, kCid, kMe, kAnn}), 0u);
}

TEST_F(DiscussServiceTest, MemberChanges) {
  LogIn({});
  // Another user joins a discussion we do not know: its member list starts with that user.
  Deliver(8009050, DiscussionChange(kTalkA, kBob, 3));
  EXPECT_EQ(service().MemberIds(kTalkA), std::vector<std::uint64_t>{kBob});
  EXPECT_EQ(host.UserRequests().back(), (std::pair<std::uint64_t, bool>{kBob, false}));
  // The current user joins: the discussion becomes ours and its members are asked for.
  Deliver(8009050, DiscussionChange(kTalkA, kMe, 3));
  EXPECT_EQ(service().DiscussIds(), std::vector<std::uint64_t>{kTalkA});
  EXPECT_EQ(Sent(8004010).U64At(20), kTalkA);
  // A longer notice is read by its header's length.
  Deliver(8009050, PacketBytes().Raw(DiscussionChange(kTalkA, kCid, 3)).Zeros(30).Take());
  EXPECT_EQ(service().MemberIds(kTalkA), (std::vector<std::uint64_t>{kBob, kMe, kCid}));
  // A notice too short for its fields changes nothing.
  Deliver(8009050, PacketBytes().U64(kTalkA).Take());
  Deliver(8009050, DiscussionChange(kTalkA, kBob, 2));
  EXPECT_EQ(service().MemberIds(kTalkA), (std::vector<std::uint64_t>{kMe, kCid}));
  // Three joins raise 5046 each and the removal raises 5048; the eight-byte notice raises nothing.
  EXPECT_EQ(EventIds(), (std::vector<std::uint32_t>{5046, 5046, 5046, 5048}));
  Deliver(8009050, DiscussionChange(kTalkA, kMe, 1));
  EXPECT_TRUE(service().DiscussIds().empty());
  EXPECT_TRUE(service().MemberIds(kTalkA).empty());
  EXPECT_EQ(signals.Gone(), (std::vector<std::pair<int, std::uint64_t>>{{7, kTalkA}}));
}

TEST_F(DiscussServiceTest, EveryPacketChangesTheTablesAndRaisesItsEvent) {
  LogIn({DiscussionListEntry(kTalkA, 1, 1)});
  Deliver(8003020, DiscussionInfoBody(kTalkA, kMe));
  Deliver(8004020, DiscussionMembersBody(kTalkA, {kAnn}));
  ASSERT_TRUE(service().IsLoginDone());
  // Each row gives a packet's command id and body, the event ids it should raise and an optional
  // check.
  const Row rows[] = {
      {"status on this server", 1009050, PacketBytes().U64(kAnn).U32(2).Take(), {3038},
       [&] { EXPECT_EQ(service().GetUserStatus(kAnn), 2); }},
      {"info after login", 8003020, DiscussionInfoBody(kTalkA, kMe, "renamed"), {5056},
       [&] { EXPECT_EQ(service().Infos().at(kTalkA).discuss_topic(), "renamed"); }},
      {"members", 8004020, DiscussionMembersBody(kTalkA, {kAnn, kBob}), {5058},
       [&] {
         EXPECT_EQ(service().MemberIds(kTalkA), (std::vector<std::uint64_t>{kAnn, kBob}));
         EXPECT_EQ(host.Events().front().payload.size(), 32u);
       }},
      {"created", 8005020, PacketBytes().U64(kTalkB).Take(), {5042},
       [&] {
         EXPECT_EQ(service().DiscussIds().back(), kTalkB);
         // At login A took the first 8003010, so the second one, index 1, is B's.
         EXPECT_EQ(Sent(8003010, 1).U64At(20), kTalkB);
       }},
      {"topic changed", 8019020, PacketBytes().U64(kTalkA).U64(0).Text("new topic", 45).Take(), {5057},
       [&] { EXPECT_EQ(service().Infos().at(kTalkA).discuss_topic(), "new topic"); }},
      {"topic of another discussion", 8019020, PacketBytes().U64(kTalkC).U64(0).Text("x", 45).Take(), {}, nullptr},
      {"text acknowledgement", 8016020, PacketBytes().Zeros(4).Take(), {}, nullptr},
      {"picture", 7004303, PacketBytes().U64(kTalkA).U64(kBob).Text("d.png", 37).U32(4).Take(), {},
       [&] { EXPECT_EQ(signals.Pictures().back(), "7/20002/d.png/4"); }},
      {"heart beat", 80020010, {}, {}, nullptr},
      {"refused, reason 35", 100000, ErrorAckBody(35, 2), {2035}, nullptr},  // 5054 too: the end marks' id
      {"removed", 8006020, PacketBytes().U64(kTalkA).Zeros(45).Take(), {5045},
       [&] {
         EXPECT_EQ(service().JudgeIsMyDiscuss(kTalkA), 0);
         EXPECT_EQ(signals.Gone().back(), (std::pair<int, std::uint64_t>{7, kTalkA}));
       }},
  };
  RunRows(rows);
}

// The heartbeat is 20 bytes, and no field checked here lies before offset 20. Create puts the
// topic at 20 for 45 bytes, the member count at 65 and the members from 69, eight bytes each, so
// two members give 69 + 16 and kBob, the second, sits at 77. Invite carries one member, hence 69 +
// 8.
TEST_F(DiscussServiceTest, RequestsAreBuiltAsTheServerReadsThem) {
  ASSERT_EQ(service().CreateDiscuss("talk", {kAnn, kBob}), 1);
  ServicePacket p = Sent(8005010);
  EXPECT_EQ(p.total_length, 69u + 16u);
  EXPECT_EQ(p.TextAt(20, 45), "talk");
  EXPECT_EQ(p.U32At(65), 2u);
  EXPECT_EQ(p.U64At(77), kBob);
  ASSERT_EQ(service().InviteJoinDiscuss(kTalkA, {kCid}), 1);
  p = Sent(8009010);
  EXPECT_EQ(p.total_length, 69u + 8u);
  EXPECT_EQ(p.U32At(36), 1u);
  EXPECT_EQ(p.U64At(40), kCid);
  ASSERT_EQ(service().ChangeTopic(kTalkA, "t2"), 1);
  EXPECT_EQ(Sent(8019010).TextAt(28, 45), "t2");
  ASSERT_EQ(service().ReqLeaveDiscuss(kTalkA), 1);
  EXPECT_EQ(Sent(8010010).U32At(36), 1u);
  ASSERT_EQ(service().SendHeartBeat(), 1);
  EXPECT_EQ(Sent(80020010).total_length, 20u);

  std::vector<DiscussMemberRecord> many;
  for (std::uint64_t i = 0; i < 450; ++i) many.push_back({kTalkA, 30000 + i});
  service().LoadCachedMembers({{kTalkA, many}});
  // Online status goes to the main server, not the discussion link, as command 1009030.
  ASSERT_EQ(service().ReqDiscussOnlineStatus(kTalkA), 1);
  auto status = main_server.WaitForPacket(1009030);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->U32At(20), 450u);  // all in one packet
}

}  // namespace
}  // namespace service_test
