// The chat object class: sends, pages, counts and the export, as a window's script uses them.
#include <gtest/gtest.h>

#include <ctime>

#include "lua/chat_export.h"
#include "tests/lua/ChatTestKit.h"

namespace chat_test {
namespace {

// Group (kind 2), department (kind 3) and kind 7 texts all go through the environment's
// SendServiceText hook rather than the link, and each is also stored in its own conversation.
TEST(ChatObject, ServiceTextsGoThroughTheirServiceAndAreStoredAsSent) {
  ChatKit kit;
  // The enterprise id becomes the department message's first id, as checked below.
  kit.env.enterprise = 4000;
  // With a 30-second offset, a text sent with date 1000 reaches the service with date 970.
  kit.env.offset_s = 30;
  ASSERT_TRUE(kit.host.Run(R"(
    factory = GetGlobalObject("Orvane.Chat.Obj")
    group = factory:CreateInstance(2, 8004)
    dept = factory:CreateInstance(3, 6004)
    talk = factory:CreateInstance(7, 9002)
    sent = {group:SendText("to the group", 1000), dept:SendText("to the department", 1000), talk:SendText("to the talk", 1000)}
  )"));
  // Each SendText returns true once the send is queued, before the service is called.
  EXPECT_TRUE(kit.host.Bool("sent[1] and sent[2] and sent[3]"));
  EXPECT_TRUE(kit.env.service_sends.empty());  // sent from the UI thread's queue
  // Running the UI queue makes the three sends in the order they were made, so index 0 is the
  // group and index 1 the department.
  kit.Pump();
  ASSERT_EQ(kit.env.service_sends.size(), 3u);
  const lua::OrvaneChatTextMsg& group = kit.env.service_sends[0];
  EXPECT_EQ(group.kind, 2);
  EXPECT_EQ(group.first_id, 8004u);
  // For a group the group id comes first and the current user second.
  EXPECT_EQ(group.second_id, kit.env.user);
  EXPECT_EQ(group.date, 970u);  // the link's clock offset taken off
  EXPECT_EQ(group.message_type, 1);
  const lua::OrvaneChatTextMsg& dept = kit.env.service_sends[1];
  // A department message carries enterprise, department, then the user.
  EXPECT_EQ(dept.first_id, 4000u);
  EXPECT_EQ(dept.second_id, 6004u);
  EXPECT_EQ(dept.third_id, kit.env.user);
  EXPECT_EQ(kit.host.Number("group:GetTotalRecordCount()"), 1);
  EXPECT_EQ(kit.host.Number("dept:GetTotalRecordCount()"), 1);
  EXPECT_EQ(kit.host.Number("talk:GetTotalRecordCount()"), 1);
  EXPECT_EQ(kit.host.Number("group:GetUnreadChatRecordCount(false)"), 0);  // sent rows are read
  EXPECT_EQ(kit.host.Number("#group:GetUnreadChatRecords(10, 0)"), 0);     // and not received
}

TEST(ChatObject, APersonalTextWithoutALinkFailsAndIsStillStored) {
  ChatKit kit;
  // The kit's road is NoLink, whose WithTransferLink returns false, so a kind 1 text has no way
  // out.
  ASSERT_TRUE(kit.host.Run(R"(
    factory = GetGlobalObject("Orvane.Chat.Obj")
    failed = {}
    peer = factory:CreateInstance(1, 7013)
    peer:OnEvent("OnTextMsgSendFailed", function(sender, text) table.insert(failed, text) end)
    peer:SendText("nobody hears", 1000)
  )"));
  // The failure event is raised from the UI queue, so failed stays empty until the pump.
  kit.Pump();
  EXPECT_EQ(kit.host.String("failed[1]"), "nobody hears");
  // Each row is an array: index 2 holds the sender, 3 the date in seconds, 4 the text and 5 the
  // message type, as this test and the next read them.
  ASSERT_TRUE(kit.host.Run("rows = peer:GetChatRecords(0, 10)"));
  EXPECT_EQ(kit.host.Number("#rows"), 1);
  EXPECT_EQ(kit.host.Number("rows[1][2]"), kit.env.user);  // from us
  EXPECT_EQ(kit.host.Number("rows[1][5]"), 1);             // a number here
}

TEST(ChatObject, PagesCountsAndUnreadFollowTheStoredRows) {
  ChatKit kit;
  // Five texts dated 1000 to 5000 ms; "text 1", the second, carries 2000 ms and reads back as 2
  // seconds.
  for (int i = 0; i < 5; ++i) kit.Receive(1, 7014, 0, 0, "text " + std::to_string(i), 1, 1000 * (i + 1));
  kit.Receive(1, 7014, 0, 0, "$1 a file offer", 1);
  std::string error;
  // A row with an empty message must not be counted (nor paged).
  lua::OrvaneChatTextMsg empty = Personal(7014, "", 1, 0);
  // Two empty rows, one in each direction between 7014 and the user, which counts and pages must
  // both skip.
  ASSERT_TRUE(kit.store.Insert(kit.env.path, empty, lua::ChatRecordStore::Flags::Received, 7014, kit.env.user, &error));
  ASSERT_TRUE(kit.store.Insert(kit.env.path, empty, lua::ChatRecordStore::Flags::Received, kit.env.user, 7014, &error));
  ASSERT_TRUE(kit.host.Run(R"(
    factory = GetGlobalObject("Orvane.Chat.Obj")
    peer = factory:CreateInstance(1, 7014)
    page = peer:GetChatRecords(1, 2)
    past = peer:GetChatRecords(100, 10)
    unread_rows = peer:GetUnreadChatRecords(2, 1)
  )"));
  // Six non-empty received rows; neither empty row is counted.
  EXPECT_EQ(kit.host.Number("peer:GetTotalRecordCount()"), 6);
  // Offset 1 with a count of 2 skips the oldest row and gives "text 1" and "text 2".
  EXPECT_EQ(kit.host.Number("#page"), 2);
  EXPECT_EQ(kit.host.String("page[1][4]"), "text 1");  // oldest first from the offset
  EXPECT_EQ(kit.host.Number("page[1][3]"), 2);         // seconds
  // An offset past the end gives an empty table rather than an error.
  EXPECT_EQ(kit.host.Number("#past"), 0);
  EXPECT_EQ(kit.host.Number("#unread_rows"), 3);  // two ordinary, one "$1"
  EXPECT_EQ(kit.host.Number("peer:GetUnreadChatRecordCount(true)"), 1);  // leaves the flags
  EXPECT_EQ(kit.host.Number("peer:GetUnreadChatRecordCount(true)"), 1);
  // Two calls with true both give 1, so true leaves the unread flags; the call with false gives 5
  // and afterwards true gives 0, so false is the call that marks the rows read.
  EXPECT_EQ(kit.host.Number("peer:GetUnreadChatRecordCount(false)"), 5);
  EXPECT_EQ(kit.host.Number("peer:GetUnreadChatRecordCount(true)"), 0);  // the peer is read now
}

TEST(ChatObject, ExportWritesSenderDateAndPlainText) {
  ChatKit kit;
  // The fake gives this name for 7015, and it heads that peer's entries in the export.
  kit.env.names[7015] = "小王";
  // The date 1700000000000 ms is the 1700000000 seconds the expected header is built from; the
  // font prefix up to "$$" must not reach the file.
  kit.Receive(1, 7015, 0, 0, "宋体,12,000000ff,400,0,0$$hello", 1, 1700000000000);
  const std::string out = kit.dir.Join("export.txt");
  ASSERT_TRUE(kit.host.Run(R"(
    factory = GetGlobalObject("Orvane.Chat.Obj")
    peer = factory:CreateInstance(1, 7015)
    peer:SendText("plain answer", 1700000060)
    done = peer:ExportChatRecord(")" + out + R"(")
    refused = peer:ExportChatRecord(")" + kit.dir.Join("missing/x.txt") + R"(")
  )"));
  EXPECT_TRUE(kit.host.Bool("done"));
  EXPECT_FALSE(kit.host.Bool("refused"));
  const std::string text = test_support::TempDir::ReadFile(out);
  // The expected date is built in local time from the same fields, so the check holds in any time
  // zone.
  const std::time_t first = 1700000000;
  std::tm local{};
  localtime_r(&first, &local);
  char date[64];
  // No field is zero-padded: a minute of 5 prints as "5", not "05".
  std::snprintf(date, sizeof(date), "\t%d-%d-%d %d:%d\r\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  // Everything before the fake's own name "me" is the received entry: name, tab, date, CRLF, then
  // the plain text and CRLF.
  EXPECT_EQ(text.substr(0, text.find("me")), std::string("小王") + date + "hello\r\n");
  EXPECT_NE(text.find("me\t"), std::string::npos);
  EXPECT_NE(text.find("plain answer\r\n"), std::string::npos);
}

TEST(ChatObject, PlainTextDropsTheFontPrefixOnly) {
  struct Case { const char* in; const char* want; };
  // The text after the second "$" is kept, so "a$b$c$d" gives "c$d"; text with fewer than two "$"
  // comes back whole.
  const Case cases[] = {
      {"宋体,12,000000ff,400,0,0$$hello", "hello"},
      {"no prefix", "no prefix"},
      {"one $ only", "one $ only"},
      {"a$b$c$d", "c$d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(lua::PlainText(c.in), c.want);
  }
}

}  // namespace
}  // namespace chat_test
