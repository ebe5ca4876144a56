/*
 * Pins the byte layouts of the group, discussion and enterprise records: their fixed sizes, where
 * each setter writes, and how over-long text and managers past the last slot are handled. Expected
 * bytes come from PacketBytes, which appends zeros, integers and fixed-width text fields in order.
 * Info records carry a 20-byte zero head before their body. RecordFromBytes takes the whole
 * record, RecordFromBody takes only the body, and both reject any other length. The parsers of
 * list and member records reject input one byte short.
 */
#include <gtest/gtest.h>

#include "app/services/discuss_records.h"
#include "app/services/enterprise_records.h"
#include "app/services/group_records.h"
#include "tests/support/PacketBytes.h"

namespace {

using test_support::LoadText;
using test_support::LoadU32;
using test_support::LoadU64;
using test_support::PacketBytes;

// Copies a span into a vector so that EXPECT_EQ can compare it with a PacketBytes result.
std::vector<std::uint8_t> Vec(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(ServiceRecords, SizesAreFixed) {
  // 993 = 20-byte head + 973-byte body: 8 + 4 + 45 + 4 + 4 + 260 + 8 + 300 + 300 + 8, plus four
  // 8-byte manager slots.
  EXPECT_EQ(GroupInfoRecord::kSize, 993u);
  EXPECT_EQ(kGroupListEntrySize, 65u);
  EXPECT_EQ(kGroupMemberRecordSize, 61u);
  // 93 = 20 + 8 + 4 + 45 + 8 + 8; the list entry is 8 + 45 + 4 + 4 = 61 and the member record is 8
  // + 8 = 16.
  EXPECT_EQ(DiscussInfoRecord::kSize, 93u);
  EXPECT_EQ(kDiscussListEntrySize, 61u);
  EXPECT_EQ(kDiscussMemberRecordSize, 16u);
  EXPECT_EQ(EnterpriseInfoRecord::kSize, 1160u);
  // The department (439 = 7 * 8 + 45 + 30 + 300 + 4 + 4) and member (192 = 4 * 8 + 45 + 40 + 30 +
  // 45) records have no 20-byte head.
  EXPECT_EQ(EnterpriseDeptRecord::kSize, 439u);
  EXPECT_EQ(EnterpriseMemberRecord::kSize, 192u);
  EXPECT_EQ(CompanyCardRecord::kSize, 317u);
  // 556 = 8 zero bytes + 4 + 4 * 8 + a 512-byte text.
  EXPECT_EQ(BroadcastNoticeRecord::kSize, 556u);
}

TEST(ServiceRecords, GroupInfoRecordFieldsLandAtTheirOffsets) {
  GroupInfoRecord r;
  r.set_group_id(0x0000000A0000000Bull);
  // A negative count is stored as its two's-complement word 0xFFFFFFFD and read back as -3.
  r.set_members_size(-3);
  // 50 characters are cut to the 45-byte field width.
  r.set_group_name(std::string(50, 'g'));
  r.set_group_industry(7);
  r.set_group_avatar(9);
  r.set_group_avatar_url("a.png");
  r.set_create_time(1234567890123);
  r.set_group_introduction("show");
  r.set_group_announcement("news");
  r.set_create_user_id(55);
  // Manager slots are 0 to 3, so slot 3 is written after 24 zero bytes (slots 0 to 2).
  r.set_group_manager(3, 66);
  r.set_group_manager(4, 77);  // no fifth slot: ignored
  // The field order of the body is: id, count, name, industry, avatar, avatar path, time,
  // introduction, announcement, creator, managers.
  const auto expected = PacketBytes()
                            .Zeros(20)
                            .U64(0x0000000A0000000Bull)
                            .U32(0xFFFFFFFD)
                            .Text(std::string(45, 'g'), 45)
                            .U32(7)
                            .U32(9)
                            .Text("a.png", 260)
                            .U64(1234567890123)
                            .Text("show", 300)
                            .Text("news", 300)
                            .U64(55)
                            .Zeros(24)
                            .U64(66)
                            .Take();
  EXPECT_EQ(Vec(r.bytes()), expected);
  EXPECT_EQ(r.group_name(), std::string(45, 'g'));  // a full field has no NUL
  EXPECT_EQ(r.members_size(), -3);
  EXPECT_EQ(r.group_manager(3), 66u);

  const auto back = RecordFromBytes<GroupInfoRecord>(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  // One byte short of kSize is rejected.
  EXPECT_FALSE(RecordFromBytes<GroupInfoRecord>(std::span(expected).first(992)));
  EXPECT_FALSE(RecordFromBody<GroupInfoRecord>(expected));  // a body is 973 bytes
  // Skipping the 20-byte head leaves exactly the 973-byte body.
  EXPECT_TRUE(RecordFromBody<GroupInfoRecord>(std::span(expected).subspan(20)));
}

TEST(ServiceRecords, GroupListAndMemberRecords) {
  const auto entry = BuildGroupListEntry({.group_id = 5, .note = "mine", .mask = 1, .info_stamp = 2, .member_stamp = 3});
  EXPECT_EQ(Vec(entry), PacketBytes().U64(5).Text("mine", 45).U32(1).U32(2).U32(3).Take());
  const auto e = ParseGroupListEntry(entry);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->member_stamp, 3u);
  EXPECT_FALSE(ParseGroupListEntry(std::span(entry).first(64)));

  const auto member = BuildGroupMemberRecord({.group_id = 5, .member_id = 0x100000001ull, .note_name = "n"});
  EXPECT_EQ(Vec(member), PacketBytes().U64(5).U64(0x100000001ull).Text("n", 45).Take());
  ASSERT_TRUE(ParseGroupMemberRecord(member));
  EXPECT_EQ(ParseGroupMemberRecord(member)->member_id, 0x100000001ull);
}

TEST(ServiceRecords, DiscussRecords) {
  DiscussInfoRecord r;
  r.set_discuss_id(8);
  r.set_members_size(3);
  r.set_discuss_topic("topic");
  r.set_create_time(99);
  r.set_create_user_id(0x0000000A0000000Bull);
  EXPECT_EQ(Vec(r.bytes()),
            PacketBytes().Zeros(20).U64(8).U32(3).Text("topic", 45).U64(99).U64(0x0000000A0000000Bull).Take());

  DiscussListEntry entry{.discuss_id = 8, .info_stamp = 4, .member_stamp = 5};
  // unread is a character array written as a 45-byte text field.
  entry.unread[0] = 'x';
  const auto bytes = BuildDiscussListEntry(entry);
  EXPECT_EQ(Vec(bytes), PacketBytes().U64(8).Text("x", 45).U32(4).U32(5).Take());
  EXPECT_EQ(ParseDiscussListEntry(bytes)->unread[0], 'x');

  const auto member = BuildDiscussMemberRecord({.discuss_id = 8, .member_id = 9});
  EXPECT_EQ(Vec(member), PacketBytes().U64(8).U64(9).Take());
  // A 15-byte input is one short of the 16-byte record.
  EXPECT_EQ(*ParseDiscussMemberRecord(member), (DiscussMemberRecord{8, 9}));
  EXPECT_FALSE(ParseDiscussMemberRecord(std::span(member).first(15)));
}

TEST(ServiceRecords, EnterpriseInfoRecordFieldsLandAtTheirOffsets) {
  EnterpriseInfoRecord r;
  r.set_company_id(0x123456789ull);
  r.set_create_user_id(2);
  r.set_create_time(3);
  // Slots 0 and 3 are set, so 16 zero bytes for slots 1 and 2 lie between them in the expected
  // bytes.
  r.set_manager(0, 4);
  r.set_manager(3, 5);
  r.set_company_name("Acme");
  r.set_company_tel("tel");
  r.set_company_fax("fax");
  r.set_company_address("addr");
  r.set_company_description("desc");
  r.set_company_industry(6);
  r.set_company_url("url");
  // 200 bytes fit inside the 260-byte field, so the logo reads back whole.
  r.set_company_logo(std::string(200, 'l'));
  r.set_app_flag("app");
  r.set_hall_dept_id(7);
  r.set_top_dept_id(8);
  r.set_modify_info("mod");
  const auto expected = PacketBytes()
                            .Zeros(20)
                            .U64(0x123456789ull)
                            .U64(2)
                            .U64(3)
                            .U64(4)
                            .Zeros(16)
                            .U64(5)
                            .Text("Acme", 60)
                            .Text("tel", 30)
                            .Text("fax", 30)
                            .Text("addr", 150)
                            .Text("desc", 300)
                            .U32(6)
                            .Text("url", 150)
                            .Text(std::string(200, 'l'), 260)
                            .Text("app", 20)
                            .U64(7)
                            .U64(8)
                            .Text("mod", 64)
                            .Take();
  EXPECT_EQ(Vec(r.bytes()), expected);
  EXPECT_EQ(r.company_logo(), std::string(200, 'l'));
}

TEST(ServiceRecords, DepartmentAndMemberRecords) {
  EnterpriseDeptRecord d;
  d.set_company_id(1);
  d.set_dept_id(2);
  d.set_create_time(3);
  d.set_create_user_id(4);
  // The department record has two manager slots, written as the fifth and sixth 8-byte words.
  d.set_dept_manager(0, 5);
  d.set_dept_manager(1, 6);
  d.set_parent_dept_id(7);
  d.set_dept_name("dept");
  d.set_dept_tel("tel");
  d.set_announcement("ann");
  d.set_sequency(8);
  d.set_level(9);
  EXPECT_EQ(Vec(d.bytes()), PacketBytes()
                                .U64(1).U64(2).U64(3).U64(4).U64(5).U64(6).U64(7)
                                .Text("dept", 45).Text("tel", 30).Text("ann", 300)
                                .U32(8).U32(9)
                                .Take());

  EnterpriseMemberRecord m;
  m.set_company_id(1);
  m.set_dept_id(2);
  m.set_user_id(3);
  m.set_join_time(4);
  m.set_user_post("post");
  m.set_user_mail("mail");
  m.set_user_mobile("mob");
  m.set_note_name("note");
  EXPECT_EQ(Vec(m.bytes()), PacketBytes()
                                .U64(1).U64(2).U64(3).U64(4)
                                .Text("post", 45).Text("mail", 40).Text("mob", 30).Text("note", 45)
                                .Take());
}

TEST(ServiceRecords, BroadcastNotices) {
  BroadcastNoticeRecord n;
  n.set_notice_id(12);
  n.set_send_time(13);
  n.set_company_id(14);
  n.set_sender_id(15);
  n.set_notice_time(16);
  n.set_notice_msg("hello");
  const auto head = PacketBytes().Zeros(8).U32(12).U64(13).U64(14).U64(15).U64(16).Text("hello", 512).Take();
  EXPECT_EQ(Vec(n.bytes()), head);

  // A sent broadcast is the notice followed by a 32-bit receiver count and one 64-bit id per
  // receiver.
  SentBroadcastRecord sent{n, {1001, 1002, 0x10000000000ull}};
  const auto bytes = BuildSentBroadcast(sent);
  EXPECT_EQ(bytes, PacketBytes().Raw(head).U32(3).U64(1001).U64(1002).U64(0x10000000000ull).Take());
  const auto back = ParseSentBroadcast(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->receivers, sent.receivers);
  // Dropping the last byte cuts the final receiver id, and parsing fails.
  EXPECT_FALSE(ParseSentBroadcast(std::span(bytes).first(bytes.size() - 1)));
  // Receivers are joined as decimal with commas; 0x10000000000 is 2^40 = 1099511627776.
  EXPECT_EQ(ReceiverListText(sent.receivers), "1001,1002,1099511627776");
  EXPECT_EQ(ReceiverListText({7}), "7");

  // The login answer is one 64-bit word and three 32-bit words (20 bytes); an 8-byte input is
  // rejected.
  const auto answer = ParseEnterpriseLoginAnswer(PacketBytes().U64(3).U32(4).U32(5).U32(6).Take());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->member_stamp, 6u);
  EXPECT_FALSE(ParseEnterpriseLoginAnswer(PacketBytes().U64(3).Take()));
}

}  // namespace
