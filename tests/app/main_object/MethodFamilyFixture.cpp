#include "tests/app/main_object/MethodFamilyFixture.h"

#include <cstring>
#include <string>
#include <utility>

#include "app/main_object/ClientOptions.h"
#include "app/main_object/LoginSession.h"
#include "platform/network_presence.h"
#include "talk_base/wire/PacketHeader.h"
#include "tests/rig/StartedClient.h"

namespace main_object_test {

namespace {

// A command no service sends: its arrival tells that everything sent before it arrived.
constexpr std::uint32_t kMarker = 999;
constexpr char kServerLetters[] = "UGED";

// Main, transfer (where nothing listens: the login never gets that far), group,
// enterprise and discussion servers.
std::string FamilyDirectory(const test_support::FakeServiceServer (&servers)[4]) {
  return test_rig::ServerDirectory({servers[0].port(), 1, servers[1].port(), servers[2].port(), servers[3].port()});
}

// A login of the user whose network check finds no network: its services exist, and its
// connections stay closed until the test connects them.
LoginLinks& StartOfflineLogin(MainDll& main, OrvaneSqlite& store) {
  store.SetCurrentUserSource([] { return GetCurrentUserId(); });
  ClientOptions options;
  options.network_check = [] { return platform::NetworkPresence{false, false, false}; };
  options.store = &store;
  main.SetClientOptions(std::move(options));
  main.Login(kMe, "pw", 1);
  return *main.GetClientThread()->links();
}

}  // namespace

MethodFamilyTest::MethodFamilyTest()
    : s(kDumpPrelude, FamilyDirectory(servers)), links(StartOfflineLogin(s.main, store)) {
  SetSessionKey("SESSION-KEY");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Link(i)->Reconnect(), 1);
    EXPECT_TRUE(servers[i].WaitForConnections(1));
  }
}

MethodFamilyTest::~MethodFamilyTest() { SetCurrentUserId(0); }

OvServer* MethodFamilyTest::Link(int index) const {
  switch (index) {
    case 0: return links.main_server.get();
    case 1: return links.group_server.get();
    case 2: return links.enterprise_server.get();
    default: return links.discuss_server.get();
  }
}

std::size_t MethodFamilyTest::Flush(int index) {
  std::vector<std::uint8_t> marker(packet::kPacketHeaderSize, 0);
  marker[0] = kMarker & 0xFF;
  marker[1] = kMarker >> 8;
  marker[4] = packet::kPacketHeaderSize;
  const int nth = markers_[index]++;
  EXPECT_EQ(Link(index)->SendPacket(marker), 1);
  EXPECT_TRUE(servers[index].WaitForPacket(kMarker, nth).has_value());
  // The position of that marker: what came before it was sent before it.
  const std::vector<test_support::ServicePacket> got = servers[index].Received();
  int seen = 0;
  for (std::size_t n = 0; n < got.size(); ++n) {
    if (got[n].command == kMarker && seen++ == nth) return n;
  }
  return got.size();
}

Outcome MethodFamilyTest::Call(const std::string& expression) {
  std::size_t before[4];
  for (int i = 0; i < 4; ++i) before[i] = Flush(i) + 1;  // whatever earlier steps sent has arrived
  Outcome outcome;
  outcome.result = s.host.String("Dump(" + expression + ")");
  for (int i = 0; i < 4; ++i) {
    const std::size_t end = Flush(i);
    const std::vector<test_support::ServicePacket> got = servers[i].Received();
    for (std::size_t n = before[i]; n < end; ++n) {
      outcome.sent.push_back(kServerLetters[i] + std::to_string(got[n].command));
      outcome.packets.push_back(got[n]);
    }
  }
  return outcome;
}

void MethodFamilyTest::CheckRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    const Outcome got = Call(row.call);
    EXPECT_EQ(got.result, row.result);
    EXPECT_EQ(got.sent, row.sent);
  }
  EXPECT_TRUE(s.host.errors().empty());
}

void MethodFamilyTest::CheckJoinFlows(const std::vector<std::string>& methods) {
  struct Parties {
    std::uint64_t joining, other;
  };
  const Parties parties[] = {{kMe, 0}, {50, kMe}, {50, kMe}, {50, kMe}, {kMe, 50}, {kMe, 50}};
  ASSERT_EQ(methods.size(), 6u);
  for (std::uint32_t kind = 1; kind <= 6; ++kind) {
    const std::string call = "main:" + methods[kind - 1] + (kind == 1 ? "(9, 'hi')" : "(9, 50, 'hi')");
    SCOPED_TRACE(call);
    const Outcome got = Call(call);
    ASSERT_EQ(got.packets.size(), 1u);
    const test_support::ServicePacket& p = got.packets[0];
    EXPECT_EQ(p.total_length, 176u);
    EXPECT_EQ(p.U64At(20), 9u);
    EXPECT_EQ(p.U64At(28), parties[kind - 1].joining);
    EXPECT_EQ(p.U64At(36), parties[kind - 1].other);
    EXPECT_EQ(p.U32At(44), kind);
    EXPECT_EQ(p.TextAt(48, 128), "hi");
  }
}

void MethodFamilyTest::Dispatch(ServiceFrame& service, std::uint32_t command, const std::vector<std::uint8_t>& body) {
  packet::PacketHeader header{};
  header.command = command;
  header.total_length = static_cast<std::uint32_t>(packet::kPacketHeaderSize + body.size());
  service.OnServerPacket(header, body);
}

void MethodFamilyTest::Dispatch(UserService& service, std::uint32_t command, const std::vector<std::uint8_t>& body) {
  packet::PacketHeader header{};
  header.command = command;
  header.total_length = static_cast<std::uint32_t>(packet::kPacketHeaderSize + body.size());
  service.OnServerPacket(header, body);
}

// Teams 1 "Friends" (changeable), 2 "Work", 3000000 "Strangers"; friends 20 (no note,
// team 1), 21 "Buddy" (team 2, masked), 30 a stranger, 31 blacklisted; profiles of 20
// (nick "lee") and 21 (nick "nick21"); user 20 present (status 3).
void MethodFamilyTest::LoadContacts() {
  user().LoadCachedTeams({{1, 1, "Friends"}, {2, 0, "Work"}, {3000000, 0, "Strangers"}});
  user().LoadCachedFriends({{20, "", 1, 0}, {21, "Buddy", 2, 1}, {30, "Str", 3000000, 0}, {31, "Black", 4000000, 0}});
  auto profile = [](std::uint64_t id, const char* nick) {
    UserInfoRecord r;
    auto body = r.mutable_body();
    for (int i = 0; i < 8; ++i) body[i] = static_cast<std::uint8_t>(id >> (8 * i));
    std::memcpy(body.data() + 8, nick, std::strlen(nick));
    return r;
  };
  user().LoadCachedProfiles({profile(20, "lee"), profile(21, "nick21")});
  Dispatch(user(), 1009050, test_support::PacketBytes().U64(20).U32(3).Take());
}

// Enterprise 500 "Acme" created by 90, managers 91 and 92, hall 600, top 601; departments
// 601 top, 600 hall, 602 "Sales" (managers 93 and 94) and 603 "East" under it, 604 and 605
// each other's parent; members 20 "Li" and 93 "Zed" in 602, the user in 603, 95 in the hall;
// another enterprise 700 "Other" known from a search; pay 200/50/1111/2222.
void MethodFamilyTest::LoadEnterprise() {
  Dispatch(enterprise(), 5001040, test_support::PacketBytes().U64(500).U32(1).U32(1).U32(1).Take());
  EnterpriseInfoRecord own;
  own.set_company_id(500);
  own.set_create_user_id(90);
  own.set_create_time(1234);
  own.set_manager(0, 91);
  own.set_manager(1, 92);
  own.set_company_name("Acme");
  own.set_company_tel("tel");
  own.set_company_fax("fax");
  own.set_company_address("addr");
  own.set_company_description("desc");
  own.set_company_industry(3);
  own.set_company_url("url");
  own.set_company_logo("/logo.png");
  own.set_app_flag("app");
  own.set_hall_dept_id(600);
  own.set_top_dept_id(601);
  auto dept = [](std::uint64_t id, std::uint64_t parent, const char* name) {
    EnterpriseDeptRecord d;
    d.set_company_id(500);
    d.set_dept_id(id);
    d.set_parent_dept_id(parent);
    d.set_dept_name(name);
    return d;
  };
  std::vector<EnterpriseDeptRecord> depts{dept(601, 0, "Top"), dept(600, 601, "Hall"), dept(602, 601, "Sales"),
                                         dept(603, 602, "East"), dept(604, 605, "Loop A"), dept(605, 604, "Loop B")};
  depts[2].set_dept_manager(0, 93);
  depts[2].set_dept_manager(1, 94);
  depts[2].set_dept_tel("555");
  depts[2].set_announcement("old news");
  depts[2].set_level(2);
  depts[2].set_sequency(5);
  auto member = [](std::uint64_t dept_id, std::uint64_t id, const char* name) {
    EnterpriseMemberRecord m;
    m.set_company_id(500);
    m.set_dept_id(dept_id);
    m.set_user_id(id);
    m.set_user_post("post");
    m.set_user_mail("mail");
    m.set_user_mobile("mob");
    m.set_note_name(name);
    return m;
  };
  enterprise().LoadCachedLists(own, depts,
                               {member(602, 20, "Li"), member(602, 93, "Zed"), member(603, kMe, "Me"), member(600, 95, "Hal")},
                               {602});
  EnterpriseInfoRecord other;
  other.set_company_id(700);
  other.set_create_user_id(70);
  other.set_company_name("Other");
  other.set_company_logo("a.b");
  Dispatch(enterprise(), 5002020, std::vector<std::uint8_t>(other.bytes().begin() + 20, other.bytes().end()));
  Dispatch(enterprise(), 5026020, test_support::PacketBytes().U64(500).U32(200).U32(50).U64(1111).U64(2222).Take());
}

// Groups 7 "G7" (created by the user, manager 20, members 20 and 21, note "mine") and 8
// "G8" (created by 20, four managers, no members, masked); group 9 known from a search.
void MethodFamilyTest::LoadGroups() {
  test_support::PacketBytes answer;
  answer.U32(2);
  answer.U64(7).Text("mine", 45).U32(0).U32(1).U32(1);
  answer.U64(8).Text("", 45).U32(1).U32(1).U32(1);
  Dispatch(group(), 4001020, answer.Take());
  auto info = [](std::uint64_t id, const char* name, std::uint64_t creator) {
    GroupInfoRecord g;
    g.set_group_id(id);
    g.set_group_name(name);
    g.set_create_user_id(creator);
    g.set_group_avatar(2);
    g.set_group_industry(4);
    g.set_group_introduction("desc");
    g.set_group_announcement("old");
    g.set_create_time(1000);
    return g;
  };
  GroupInfoRecord g7 = info(7, "G7", kMe);
  g7.set_group_manager(0, 20);
  GroupInfoRecord g8 = info(8, "G8", 20);
  for (std::size_t slot = 0; slot < 4; ++slot) g8.set_group_manager(slot, 40 + slot);
  group().LoadCachedInfos({{7, g7}, {8, g8}});
  group().LoadCachedMembers({{7, {{7, 20, "n20"}, {7, 21, ""}}}, {8, {}}});
  const GroupInfoRecord g9 = info(9, "G9", 33);
  Dispatch(group(), 4003020, std::vector<std::uint8_t>(g9.bytes().begin() + 20, g9.bytes().end()));
}

// Discussions 3 "Talk" (by the user, members the user, 20 and 21) and 4 "Chat" (by 20,
// members 21 and 20, in that order); discussion 5 known from a search; 6 with no members.
void MethodFamilyTest::LoadDiscussions() {
  test_support::PacketBytes answer;
  answer.U32(3);
  for (std::uint64_t id : {3, 4, 6}) answer.U64(id).Zeros(45).U32(1).U32(1);
  Dispatch(discuss(), 8001020, answer.Take());
  auto info = [](std::uint64_t id, const char* topic, std::uint64_t creator) {
    DiscussInfoRecord d;
    d.set_discuss_id(id);
    d.set_discuss_topic(topic);
    d.set_create_user_id(creator);
    d.set_create_time(77);
    return d;
  };
  discuss().LoadCachedInfos({{3, info(3, "Talk", kMe)}, {4, info(4, "Chat", 20)}, {6, info(6, "Empty", 20)}});
  discuss().LoadCachedMembers({{3, {{3, kMe}, {3, 20}, {3, 21}}}, {4, {{4, 21}, {4, 20}}}, {6, {}}});
  const DiscussInfoRecord d5 = info(5, "Found", 33);
  Dispatch(discuss(), 8003020, std::vector<std::uint8_t>(d5.bytes().begin() + 20, d5.bytes().end()));
}

}  // namespace main_object_test
