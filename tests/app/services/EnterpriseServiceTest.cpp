/*
 * Drives an EnterpriseService through a fake server. Each test delivers hand-built packet bodies,
 * then checks the requests the service sent, the events posted to the fake host, the calls made on
 * the fake store and the service's own tables. Helpers lay out the company record, the department
 * and member records, list bodies and the login and pay answers in the byte order the service
 * reads. LogInFully plays a whole first login, so later tests start from a known company with
 * departments and members. The row tables run in order against one shared state, so each row sees
 * what earlier rows left behind.
 */
#include <gtest/gtest.h>

#include "tests/app/services/OrgServiceFixture.h"

namespace service_test {
namespace {

constexpr std::uint64_t kCompany = 0x100000007ull;
constexpr std::uint64_t kHall = 900, kTop = 901, kSales = 902, kNorth = 903;

// Builds a company record body: id, creator, a zero field, four manager slots, the name in a
// 60-byte field, padding, then the hall and top department ids and 64 zero bytes. The name is
// longer than the 42 bytes a department name keeps, which the login test checks.
std::vector<std::uint8_t> CompanyBody(std::uint64_t id, std::uint64_t creator, std::vector<std::uint64_t> managers = {}) {
  PacketBytes b;
  b.U64(id).U64(creator).U64(0);
  // resize pads with zeros up to four slots and also drops any past the fourth, so the body length
  // never depends on how many managers are passed.
  managers.resize(4, 0);
  for (const std::uint64_t m : managers) b.U64(m);
  // The padding puts the hall and top department ids at the fixed place the profile-flag test
  // checks they are never overwritten.
  b.Text("Acme Company Limited of Far Away Places And More", 60).Zeros(1080 - 136).U64(kHall).U64(kTop).Zeros(64);
  return b.Take();
}

// A department with parent 0 gets level 0 and any other gets level 1; the department-added row
// relies on this when a child of a level-1 department comes out at level 2. Each name is "dept"
// plus the id, so dept902 is kSales and dept903 is kNorth.
EnterpriseDeptRecord Dept(std::uint64_t id, std::uint64_t parent, std::uint64_t company = kCompany,
                          std::uint64_t manager1 = 0, std::uint64_t manager2 = 0) {
  EnterpriseDeptRecord d;
  d.set_company_id(company);
  d.set_dept_id(id);
  d.set_parent_dept_id(parent);
  d.set_dept_manager(0, manager1);
  d.set_dept_manager(1, manager2);
  d.set_dept_name("dept" + std::to_string(id));
  d.set_level(parent == 0 ? 0 : 1);
  return d;
}

// Passing company 0 or another company's id makes a record that the service drops on arrival.
EnterpriseMemberRecord Member(std::uint64_t user, std::uint64_t dept, std::uint64_t company = kCompany) {
  EnterpriseMemberRecord m;
  m.set_company_id(company);
  m.set_dept_id(dept);
  m.set_user_id(user);
  return m;
}

// A list answer is a u32 record count followed by each record's raw bytes, with nothing between
// records.
template <class R>
std::vector<std::uint8_t> ListBody(const std::vector<R>& records) {
  PacketBytes b;
  b.U32(static_cast<std::uint32_t>(records.size()));
  for (const R& r : records) b.Raw(r.bytes());
  return b.Take();
}

// A login answer holds the company id, then three u32 stamps for the record, the departments and
// the members. The stamp tests compare these with the saved answer to choose what is fetched, and
// a zero company ends the login at once.
std::vector<std::uint8_t> LoginBody(std::uint64_t id, std::uint32_t info, std::uint32_t depts, std::uint32_t members) {
  return PacketBytes().U64(id).U32(info).U32(depts).U32(members).Take();
}

// The 200 comes back as Pay().member_limit.
std::vector<std::uint8_t> PayBody() { return PacketBytes().U64(kCompany).U32(200).U32(50).U64(1).U64(2).Take(); }

class EnterpriseServiceTest : public OrgServiceTest {
 protected:
  void SetUp() override {
    // The lambda turns a count n into a body: n as a u32 followed by twelve zero bytes.
    Start({4, 5019020, 6039, [](std::uint32_t n) { return PacketBytes().U32(n).Zeros(12).Take(); }}, [this] {
      return std::make_unique<EnterpriseService>(main_link.get(), link.get(), &host, &store, &signals);
    });
  }
  // The cast holds because SetUp made frame an EnterpriseService.
  EnterpriseService& service() { return static_cast<EnterpriseService&>(*frame); }

  // A full first login into kCompany: the record, the departments, the members and pay.
  void LogInFully(const std::vector<EnterpriseDeptRecord>& depts, const std::vector<EnterpriseMemberRecord>& members,
                  std::vector<std::uint64_t> managers = {}) {
    // With nothing saved, the service asks for the record, the departments and the members as well
    // as pay; each is answered in turn below.
    Deliver(5001040, LoginBody(kCompany, 1, 1, 1));
    Deliver(5002020, CompanyBody(kCompany, kAnn, std::move(managers)));
    Deliver(5003020, ListBody(depts));
    Deliver(5004020, ListBody(members));
    Deliver(5026020, PayBody());
    // Exactly one login value shows the login ended once over the whole exchange. Clearing the
    // events afterwards lets each test count only its own.
    ASSERT_EQ(signals.LoginValues(), std::vector<int>{0xF00});
    host.ClearEvents();
  }
};

TEST_F(EnterpriseServiceTest, LoginWithoutAnEnterpriseIsDoneAtOnce) {
  // The login request is 72 bytes: login type 1 at byte 28 and the host's session key in a 40-byte
  // field at byte 32.
  ASSERT_EQ(service().Login(), 1);
  ServicePacket login = Sent(5001010);
  EXPECT_EQ(login.total_length, 72u);
  EXPECT_EQ(login.U32At(28), 1u);
  EXPECT_EQ(login.TextAt(32, 40), "SESSION-KEY");
  // A zero company id ends the login at once. No record, department, member or pay request goes
  // out, and the saved broadcasts are deleted from the store.
  Deliver(5001040, LoginBody(0, 0, 0, 0));
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF00});
  EXPECT_EQ(store.Calls(), std::vector<std::string>{"DelEnterpriseAllBroadCast"});
  EXPECT_EQ(server.CountOf(5002010) + server.CountOf(5003010) + server.CountOf(5004010) + server.CountOf(5026010), 0);
  EXPECT_EQ(service().CheckEnterpriseStamp(), 1);

  // A relogin sends type 2 in the same slot, and a 20-byte answer of type 5001030 counts as a
  // second finished login.
  ASSERT_EQ(service().Relogin(), 1);
  EXPECT_EQ(Sent(5001020).U32At(28), 2u);
  Deliver(5001030, PacketBytes().Zeros(20).Take());
  EXPECT_EQ(signals.LoginValues(), (std::vector<int>{0xF00, 0xF00}));
}

TEST_F(EnterpriseServiceTest, LoginWithChangedStampsFetchesEverything) {
  // kCid's record carries company 0, so it is dropped and three members remain. kSales has kBob in
  // both of its manager slots.
  LogInFully({Dept(kHall, 0), Dept(kTop, 0), Dept(kSales, kTop, kCompany, kBob, kBob)}, {Member(kMe, kSales), Member(kAnn, kHall), Member(kBob, kSales), Member(kCid, 0, 0)});
  // Each of the four requests carries the company id at byte 20.
  EXPECT_EQ(Sent(5002010).U64At(20), kCompany);
  EXPECT_EQ(Sent(5003010).U64At(20), kCompany);
  EXPECT_EQ(Sent(5004010).U64At(20), kCompany);
  EXPECT_EQ(Sent(5026010).U64At(20), kCompany);
  EXPECT_EQ(service().EnterpriseId(), kCompany);
  EXPECT_EQ(service().GetEnterpriseMemCount(), 3);  // a record with a zero company is not kept
  // The top department carries the company's name, cut to end at its 42nd byte.
  const auto depts = service().Departments();
  EXPECT_EQ(depts[1].dept_name(), std::string("Acme Company Limited of Far Away Places And More").substr(0, 42));
  // A second manager equal to the first is cleared on arrival.
  EXPECT_EQ(depts[2].dept_manager(1), 0u);
  // Clearing the duplicate second slot leaves the first in place, so kBob still manages kSales.
  EXPECT_EQ(service().JudgeIsDeptManager(kSales, kBob), 1);
  // Powers in kSales: 0 for the creator kAnn, 2 for the department manager kBob and 99 for the
  // plain member kMe.
  EXPECT_EQ(service().GetEnterMemPowerInDept(kSales, kAnn), 0);
  EXPECT_EQ(service().GetEnterMemPowerInDept(kSales, kBob), 2);
  EXPECT_EQ(service().GetEnterMemPowerInDept(kSales, kMe), 99);
  EXPECT_EQ(service().IsEnterpriseCreator(kAnn), 1);
  EXPECT_EQ(service().Pay().member_limit, 200u);
  // During this login only the company record is written to the store.
  EXPECT_EQ(store.Calls(), std::vector<std::string>{"InsertEnterpriseBasicInfo 4294967303"});
}

TEST_F(EnterpriseServiceTest, LoginWithEqualStampsKeepsTheSavedLists) {
  // The record is parsed from the same body the server would send, so it matches what a first
  // login would have kept.
  EnterpriseInfoRecord own = *RecordFromBody<EnterpriseInfoRecord>(CompanyBody(kCompany, kAnn));
  // The saved answer holds the stamps 5, 6 and 7 that the login answer below repeats.
  service().LoadLastLoginAnswer({kCompany, 5, 6, 7});
  service().LoadCachedLists(own, {Dept(kHall, 0), Dept(kTop, 0)}, {Member(kAnn, kHall)}, {});
  // All three stamps match and the saved lists belong to this company, so only pay is asked for,
  // and the login ends when pay arrives.
  Deliver(5001040, LoginBody(kCompany, 5, 6, 7));
  EXPECT_EQ(Sent(5026010).U64At(20), kCompany);
  EXPECT_EQ(server.CountOf(5002010) + server.CountOf(5003010) + server.CountOf(5004010), 0);
  Deliver(5026020, PayBody());
  EXPECT_EQ(signals.LoginValues(), std::vector<int>{0xF00});
  EXPECT_EQ(service().GetEnterpriseMemCount(), 1);
}

TEST_F(EnterpriseServiceTest, EqualStampsWithEmptyOrForeignSavedListsFetchThem) {
  EnterpriseInfoRecord own = *RecordFromBody<EnterpriseInfoRecord>(CompanyBody(kCompany, kAnn));
  service().LoadLastLoginAnswer({kCompany, 5, 6, 7});
  // The stamps match, but the saved department list is empty and the only saved member belongs to
  // company 12345, so both lists are fetched again.
  service().LoadCachedLists(own, {}, {Member(kAnn, kHall, 12345)}, {});
  Deliver(5001040, LoginBody(kCompany, 5, 6, 7));
  EXPECT_EQ(Sent(5003010).U64At(20), kCompany);
  EXPECT_EQ(Sent(5004010).U64At(20), kCompany);
  // The foreign saved member is dropped before any answer arrives. The company record, whose stamp
  // matches, is not asked for.
  EXPECT_EQ(service().GetEnterpriseMemCount(), 0);
  EXPECT_EQ(server.CountOf(5002010), 0);
}

TEST_F(EnterpriseServiceTest, DepartmentWalkSurvivesCyclesAndDeepChains) {
  // kTop, kSales and kNorth are each other's parents in a loop, and kHall is its own parent. A
  // walk without a check for departments already seen would never end here.
  std::vector<EnterpriseDeptRecord> depts = {Dept(kTop, kNorth), Dept(kSales, kTop), Dept(kNorth, kSales),
                                             Dept(kHall, kHall)};
  // A chain far deeper than any stack of recursive calls would survive.
  for (std::uint64_t i = 0; i < 20000; ++i) depts.push_back(Dept(5000 + i, i == 0 ? kNorth : 5000 + i - 1));
  std::vector<EnterpriseMemberRecord> members = {Member(kAnn, kTop), Member(kMe, kSales), Member(kBob, kNorth),
                                                 Member(kCid, 5000 + 19999)};
  service().LoadCachedLists(EnterpriseInfoRecord(), depts, members, {});
  std::vector<std::uint64_t> ids;
  // The call has to return at all: the walk must end despite the loop and the 20000-deep chain
  // hung off kNorth. It yields exactly these three ids in this order.
  EXPECT_EQ(service().GetAllDeptMember(kTop, &ids), 1);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{kAnn, kBob, kCid}));
  ids.clear();
  service().GetAllDeptMember(kHall, &ids);  // its own parent
  EXPECT_TRUE(ids.empty());
  // Only members placed directly in kSales are counted; kBob in kNorth and kCid further down the
  // chain are not.
  EXPECT_EQ(service().GetDeptMemCount(kSales), 1);
  std::uint64_t dept = 0;
  // FindUserDeptId returns 1 and writes the department for a known user, and returns 0 for an
  // unknown one.
  EXPECT_EQ(service().FindUserDeptId(kBob, &dept), 1);
  EXPECT_EQ(dept, kNorth);
  EXPECT_EQ(service().FindUserDeptId(777, &dept), 0);
  // Only the direct children of the given department are searched. dept902 (kSales) sits under
  // kTop; dept903 (kNorth) sits one level further down and is not found.
  EXPECT_EQ(service().ExistsDeptName(kTop, "dept902"), 1);
  EXPECT_EQ(service().ExistsDeptName(kTop, "dept903"), 0);
}

TEST_F(EnterpriseServiceTest, ProfileFlagsNeverOverwriteTheDepartmentIds) {
  LogInFully({Dept(kHall, 0), Dept(kTop, 0)}, {Member(kMe, kHall)});
  // The record before any flag arrives; it is compared at the end to show that some flags did
  // land.
  const EnterpriseInfoRecord before = service().OwnRecord();
  struct Case {
    std::uint64_t user;
    std::uint32_t index;
    bool lands;
  };
  // Index n writes byte 1059 + n of the record. Indexes 1 to 20 reach bytes 1060 to 1079 and land.
  // Indexes 21 to 36 would reach bytes 1080 to 1095, the hall and top department ids, and are
  // refused. Indexes 37 to 100 land, 0 and 101 are out of range, and a flag for another user never
  // lands.
  const Case cases[] = {{kMe, 1, true},   {kMe, 20, true},   {kMe, 21, false},  {kMe, 36, false},
                        {kMe, 37, true},  {kMe, 100, true},  {kMe, 0, false},   {kMe, 101, false},
                        {kAnn, 50, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    host.ClearEvents();
    // Body: user id, flag index and the flag byte 0xAB.
    Deliver(1509020, PacketBytes().U64(c.user).U32(c.index).U8(0xAB).Take());
    // Every case posts the same event, whether or not the flag landed.
    EXPECT_EQ(EventIds(), std::vector<std::uint32_t>{2026});
    const EnterpriseInfoRecord after = service().OwnRecord();
    // Only indexes 1 to 100 map to a byte of the record; for 0 and 101 only the event is checked.
    if (c.index >= 1 && c.index <= 100) {
      EXPECT_EQ(after.bytes()[1059 + c.index] == 0xAB, c.lands);
    }
  }
  EXPECT_EQ(service().OwnRecord().hall_dept_id(), kHall);
  EXPECT_EQ(service().OwnRecord().top_dept_id(), kTop);
  EXPECT_NE(service().OwnRecord(), before);
}

TEST_F(EnterpriseServiceTest, BroadcastsGoInBatchesAndAreStoredWithTheirTimes) {
  LogInFully({Dept(kHall, 0)}, {Member(kMe, kHall)});
  std::vector<std::uint64_t> receivers;
  // 1200 receivers, numbered from 30000.
  for (std::uint64_t i = 0; i < 1200; ++i) receivers.push_back(30000 + i);
  ASSERT_EQ(service().ReqSendEnterNotice("hello all", receivers), 1);
  std::vector<std::uint32_t> counts;
  for (int i = 0; i < 3; ++i) {
    // Each batch holds the company at 20, the sender kMe at 28, the text in a 512-byte field at
    // 44, the count at 556 and eight bytes per receiver from 560. A full batch is therefore 560 +
    // 8 × 500 = 4560 bytes.
    ServicePacket p = Sent(5022010, i);
    counts.push_back(p.U32At(556));
    EXPECT_EQ(p.total_length, 560u + 8u * p.U32At(556));
    EXPECT_EQ(p.TextAt(44, 512), "hello all");
    EXPECT_EQ(p.U64At(20), kCompany);
    EXPECT_EQ(p.U64At(28), kMe);
  }
  // 1200 receivers split into batches of at most 500: 500, 500 and the remaining 200.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{500, 500, 200}));
  // The third batch starts at receiver 30000 + 1000 = 31000.
  EXPECT_EQ(Sent(5022010, 2).U64At(560), 31000u);

  // The acknowledgement's time becomes the kept copy's send time; stored, then posted.
  Deliver(5022030, PacketBytes().U64(1700000000123ull).Take(), Sent(5022010, 1).sequence);
  const std::vector<SentBroadcastRecord> stored = store.Sent();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].notice.send_time(), 1700000000123);
  EXPECT_EQ(stored[0].receivers.size(), 500u);
  EXPECT_EQ(stored[0].receivers.front(), 30500u);
  const auto events = host.Events();
  ASSERT_EQ(events.front().id, 6045u);
  EXPECT_EQ(events.front().payload.size(), 560u + 8u * 500);
  EXPECT_EQ(LoadU32(events.front().payload, 8), 100u);  // the store's row id
  // No kept copy for that sequence any more: nothing more is stored.
  Deliver(5022030, PacketBytes().U64(1).Take(), Sent(5022010, 1).sequence);
  EXPECT_EQ(store.Sent().size(), 1u);

  // A received notice sorts by its own time.
  host.ClearEvents();
  // A received notice carries the company, the sender, its send time and a 512-byte text. It is
  // stored with that time and posted with the time at byte 12 of the payload.
  Deliver(5022020, PacketBytes().U64(kCompany).U64(kAnn).U64(1600000000000ull).Text("notice", 512).Take());
  const std::vector<BroadcastNoticeRecord> received = store.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].send_time(), 1600000000000);
  EXPECT_EQ(EventIds(), std::vector<std::uint32_t>{6044});
  EXPECT_EQ(LoadU64(host.Events().front().payload, 12), 1600000000000ull);
}

TEST_F(EnterpriseServiceTest, TheCurrentUserRemovedLeavesTheEnterprise) {
  // kBob is an enterprise manager and the first manager of kSales, so removing him must clear both
  // roles.
  LogInFully({Dept(kHall, 0), Dept(kSales, kHall, kCompany, kBob)}, {Member(kMe, kSales), Member(kBob, kSales)},
             {kBob, 0, 0, 0});
  // The removal body is company, user and a u32 2. Another user's removal posts one event and
  // drops him from the membership and from every manager role.
  Deliver(5015020, PacketBytes().U64(kCompany).U64(kBob).U32(2).Take());
  EXPECT_EQ(service().JudgeUserIsOneEnterprise(kBob), 0);
  EXPECT_EQ(service().IsEnterpriseManager(kBob), 0);
  EXPECT_EQ(service().JudgeIsDeptManager(kSales, kBob), 0);
  EXPECT_EQ(EventIds(), std::vector<std::uint32_t>{6032});
  host.ClearEvents();
  // Removing the current user posts an extra event before the removal event and clears the
  // enterprise id. It also signals the conversation gone, with ~0 where a department id would be.
  // The company's record stays in Enterprises.
  Deliver(5015020, PacketBytes().U64(kCompany).U64(kMe).U32(2).Take());
  EXPECT_EQ(EventIds(), (std::vector<std::uint32_t>{6054, 6032}));
  EXPECT_EQ(service().EnterpriseId(), 0u);
  EXPECT_EQ(signals.Gone(), (std::vector<std::pair<int, std::uint64_t>>{{3, ~0ull}}));
  EXPECT_EQ(service().Enterprises().count(kCompany), 1u);
}

TEST_F(EnterpriseServiceTest, EveryPacketChangesTheTablesAndRaisesItsEvent) {
  // Rows run top to bottom on one logged-in state. kNorth is added before it is changed. Removing
  // the hall is refused, though its event is posted and four departments remain. kSales is removed
  // before members are counted in kHall, and the enterprise is removed before an invitation joins
  // company 88.
  LogInFully({Dept(kHall, 0), Dept(kTop, 0), Dept(kSales, kTop, kCompany, kBob)},
             {Member(kMe, kSales), Member(kBob, kSales)}, {kAnn, 0, 0, 0});
  // As used here, each row gives a name, the packet type delivered, its body, the event ids
  // expected in order and an optional check run afterwards; rows with no events and no check are
  // packets the service drops.
  const Row rows[] = {
      {"status", 1009050, PacketBytes().U64(kBob).U32(3).Take(), {3038},
       [&] { EXPECT_EQ(service().GetUserStatus(kBob), 3); }},
      {"1506020 dropped", 1506020, PacketBytes().U64(1).U32(5000).Zeros(40).Take(), {}, nullptr},
      {"1510050 dropped", 1510050, PacketBytes().Zeros(13).Take(), {}, nullptr},
      {"pay changed", 502720, PacketBytes().U64(kCompany).U32(300).U64(9).Take(), {6053},
       [&] { EXPECT_EQ(service().Pay().member_limit, 300u); }},
      {"department added", 5006020,
       PacketBytes().U64(kCompany).U64(kNorth).U64(kSales).U64(kAnn).Text("north", 45).Text("tel", 30).U32(1).U32(2).U64(3).Take(),
       {6028},
       [&] {
         // kNorth's parent kSales is at level 1, so the new department is at level 2.
         EXPECT_EQ(service().GetDeptLevel(kNorth), 2);
         EXPECT_EQ(service().ExistsDeptName(kSales, "north"), 1);
       }},
      {"enterprise changed", 5007020,
       PacketBytes().U64(kCompany).Text("NewCo", 60).Zeros(30 + 30 + 150 + 300).U32(4).Zeros(150).Text("logo.png", 260).Zeros(64).Take(),
       {6027},
       [&] {
         // A new company name is also copied to the top department, which is index 1 of
         // Departments.
         EXPECT_EQ(service().OwnRecord().company_name(), "NewCo");
         EXPECT_EQ(service().OwnRecord().company_logo(), "logo.png");
         EXPECT_EQ(service().Departments()[1].dept_name(), "NewCo");
       }},
      {"enterprise manager added", 5007040, PacketBytes().U64(kBob).U64(0).U32(1).Take(), {6037},
       [&] { EXPECT_EQ(service().IsEnterpriseManager(kBob), 1); }},
      {"department changed", 5009020,
       PacketBytes().U64(kCompany).U64(kNorth).U64(kTop).Text("N2", 45).Text("t", 30).Text("a", 300).U32(1).U32(5).Zeros(4).Take(),
       {6030}, [&] { EXPECT_EQ(service().GetDeptLevel(kNorth), 5); }},
      {"department of the hall kept", 5010020, PacketBytes().U64(kCompany).U64(kHall).Zeros(45).Take(), {6029},
       [&] { EXPECT_EQ(service().Departments().size(), 4u); }},
      {"department removed", 5010020, PacketBytes().U64(kCompany).U64(kSales).Zeros(45).Take(), {6029},
       [&] {
         // Removing kSales moves its members kMe and kBob to the hall and signals that
         // department's conversation gone.
         std::uint64_t dept = 0;
         service().FindUserDeptId(kBob, &dept);
         EXPECT_EQ(dept, kHall);
         EXPECT_EQ(signals.Gone().back(), (std::pair<int, std::uint64_t>{3, kSales}));
       }},
      {"user entered", 5014020, PacketBytes().U64(kCompany).U64(kCid).U64(0).Take(), {6031},
       [&] { EXPECT_EQ(service().JudgeUserIsOneEnterprise(kCid), 1); }},
      {"user entered another enterprise", 5014020, PacketBytes().U64(5).U64(40001).U64(0).Take(), {}, nullptr},
      {"member changed", 5016020,
       PacketBytes().U64(kCompany).U64(kNorth).U64(kCid).Text("post", 45).Text("mail", 40).Text("name", 45).Text("mob", 30).Take(),
       {6034},
       [&] {
         // kCid entered with department 0; the change moves him into kNorth and fills his mail and
         // mobile from the body.
         const auto members = service().MembersList();
         EXPECT_EQ(members.back().user_mail(), "mail");
         EXPECT_EQ(members.back().user_mobile(), "mob");
         EXPECT_EQ(members.back().dept_id(), kNorth);
       }},
      {"department manager added", 5017020, PacketBytes().U64(kNorth).U64(kCid).U32(1).Zeros(8).Take(), {6036},
       [&] { EXPECT_EQ(service().JudgeIsDeptManager(kNorth, kCid), 1); }},
      {"member moved", 5018020, PacketBytes().U64(kCompany).U64(kNorth).U64(kHall).U64(kCid).Take(), {6035},
       [&] {
         // Moving kCid out of kNorth also removes his manager role there.
         EXPECT_EQ(service().JudgeIsDeptManager(kNorth, kCid), 0);
         EXPECT_EQ(service().GetDeptMemCount(kHall), 3);  // with the two moved when sales went
       }},
      {"user information", 5021020, PacketBytes().U64(kBob).Raw(CompanyBody(77, kBob)).Take(), {6041},
       [&] { EXPECT_EQ(service().Enterprises().count(77), 1u); }},
      {"no user information", 5021030, PacketBytes().U64(kBob).Take(), {6042}, nullptr},
      {"company card", 5023020, PacketBytes().U64(kCompany).U64(kHall).U64(kCid).Zeros(113).Text("cp", 45).Text("cm", 40).Text("c3", 30).Text("cn", 45).Take(),
       {6046},
       [&] {
         // The card is kept in Cards, and its post text is copied onto kCid's member record.
         EXPECT_EQ(service().Cards().size(), 1u);
         EXPECT_EQ(service().MembersList().back().user_post(), "cp");
       }},
      {"search", 5024020, PacketBytes().U32(0).Take(), {6048}, nullptr},
      {"text acknowledgement", 5012020, PacketBytes().Zeros(4).Take(), {}, nullptr},
      {"picture", 7004302, PacketBytes().U64(1).U64(2).U64(kBob).Text("p.jpg", 37).U32(5).Take(), {},
       [&] { EXPECT_EQ(signals.Pictures().back(), "3/20002/p.jpg/5"); }},
      {"apply traffic", 5014010, PacketBytes().U64(kCompany).U64(kCid).U64(kMe).U32(1).Text("", 128).Take(), {6040},
       nullptr},
      {"heart beat", 5500000, {}, {}, nullptr},
      {"own manager rights taken", 5007040, PacketBytes().U64(kMe).U64(0).U32(2).Take(), {6037},
       [&] { EXPECT_EQ(store.Calls().back(), "DeleteEnterpriseMsgFilter"); }},
      {"enterprise removed", 5008020, PacketBytes().U64(kCompany).Zeros(68).Take(), {6025},
       [&] {
         // Removing the enterprise clears its id and signals the enterprise conversation gone with
         // ~0.
         EXPECT_EQ(service().EnterpriseId(), 0u);
         EXPECT_EQ(signals.Gone().back(), (std::pair<int, std::uint64_t>{3, ~0ull}));
       }},
      {"invitation agreed without an enterprise", 5014010,
       PacketBytes().U64(88).U64(kMe).U64(kAnn).U32(5).Text("", 128).Take(), {6040},
       [&] {
         // With no enterprise left, agreeing to an invitation to company 88 joins it and asks for
         // its record in a second 5002010 request.
         EXPECT_EQ(service().EnterpriseId(), 88u);
         EXPECT_EQ(Sent(5002010, 1).U64At(20), 88u);
       }},
      {"created", 5005020, PacketBytes().U64(99).Take(), {6024},
       [&] { EXPECT_EQ(service().EnterpriseId(), 99u); }},
  };
  RunRows(rows);
}

TEST_F(EnterpriseServiceTest, ErrorAcknowledgementsByReason) {
  LogInFully({Dept(kHall, 0)}, {Member(kMe, kHall)});
  // Sequences of the kept requests, so a refusal can name one; refusals with sequence 0 or 4242
  // name no kept request.
  const std::uint32_t card = SequenceOf(5023010, [&] { return service().ReqUserCompanyCard(kBob); });
  const std::uint32_t add = SequenceOf(5014010, [&] { return service().AddEnterpriseReq(kCompany, 1, kMe, 0, "hi"); });
  const std::uint32_t rank = SequenceOf(5007030, [&] { return service().ReqUpdataEnterRank(kBob, 1); });
  // A refusal tied to a kept card request posts its event once; the second refusal for card finds
  // nothing. Reason 82 for rank and 23 for an unknown sequence post nothing. 23 for rank posts
  // 2034, 35 posts 2035, 18 and 103 post 6049, and 7 posts nothing.
  const Row rows[] = {
      Refusal(82, rank, {}),
      Refusal(82, card, {6046}),
      Refusal(82, card, {}),
      Refusal(85, add, {6047}),
      Refusal(23, rank, {2034}),
      Refusal(23, 4242, {}),
      Refusal(35, 0, {2035}),
      Refusal(18, 0, {6049}),
      Refusal(103, 0, {6049}),
      Refusal(7, 0, {}),
  };
  RunRows(rows);
}

}  // namespace
}  // namespace service_test
