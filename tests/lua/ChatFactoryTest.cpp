// The chat factory driven as the UI scripts and the links drive it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/lua/ChatTestKit.h"

namespace chat_test {
namespace {

// The factory, its status events recorded in `statuses` and its customer chats in `customers`.
constexpr char kPrelude[] = R"(
  factory = GetGlobalObject("Orvane.Chat.Obj")
  statuses = {}
  customers = {}
  added = factory:OnEvent("OnTextMsgStatus", function(has, peer, kind, message, lasttime, unread)
    table.insert(statuses, {has = has, peer = peer, kind = kind, message = message, lasttime = lasttime, unread = unread})
  end)
  factory:OnEvent("OnCustomerChat", function(id, text) table.insert(customers, {id = id, text = text}) end)
)";

TEST(ChatFactory, CountsUnreadUntilTheWindowOpensThenHandsTextsToIt) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(kPrelude));
  EXPECT_TRUE(kit.host.Bool("added"));
  // Registering a second handler for the same event returns false.
  EXPECT_FALSE(kit.host.Bool("factory:OnEvent('OnTextMsgStatus', function() end)"));  // the first one stays

  // Dates go in as milliseconds: 1700000001000 reaches the status below as 1700000001 seconds,
  // with the thousands cut off.
  kit.Receive(1, 7001, 0, 0, "hello", 1, 1700000000123);
  kit.Receive(1, 7001, 0, 0, "again", 1, 1700000001000);
  kit.Pump();
  ASSERT_EQ(kit.host.Number("#statuses"), 2);
  EXPECT_TRUE(kit.host.Bool("statuses[2].has"));
  EXPECT_EQ(kit.host.Number("statuses[2].peer"), 7001);
  EXPECT_EQ(kit.host.Number("statuses[2].kind"), 1);
  EXPECT_EQ(kit.host.String("statuses[2].message"), "again");
  EXPECT_EQ(kit.host.Number("statuses[2].lasttime"), 1700000001);  // seconds
  EXPECT_EQ(kit.host.Number("statuses[2].unread"), 2);
  // GetChatMessageStatus holds one item per conversation, and num counts that conversation's
  // unread texts, both from 7001 here.
  EXPECT_EQ(kit.host.Number("#factory:GetChatMessageStatus()"), 1);
  EXPECT_EQ(kit.host.Number("factory:GetChatMessageStatus()[1].num"), 2);
  // Each text from this sender adds one stranger note, two in all.
  EXPECT_EQ(kit.env.stranger_notes.size(), 2u);  // not a friend

  // Creating the window hands it the waiting texts, so the conversation drops out of the status
  // list.
  ASSERT_TRUE(kit.host.Run(R"(
    texts = {}
    window = factory:CreateInstance(1, 7001)
    window:OnEvent("OnTextMsg", function(sender, text, date, type)
      table.insert(texts, {sender = sender, text = text, date = date, type = type})
    end)
  )"));
  EXPECT_FALSE(kit.host.Bool("statuses[3].has"));  // raised at once, without an item
  EXPECT_EQ(kit.host.Number("#factory:GetChatMessageStatus()"), 0);
  EXPECT_EQ(kit.host.Number("window:GetUnreadChatRecordCount(false)"), 2);  // and marks them read
  EXPECT_EQ(kit.host.Number("window:GetUnreadChatRecordCount(false)"), 0);
  // CreateInstance with the same kind and peer returns the window already open rather than a new
  // one.
  EXPECT_TRUE(kit.host.Run("same = factory:CreateInstance(1, 7001) == window"));
  EXPECT_TRUE(kit.host.Bool("same"));

  kit.Receive(1, 7001, 0, 0, "while open", 1);
  kit.Pump();
  // With the window open, the new text goes to its OnTextMsg handler, and the status shows nothing
  // unread.
  ASSERT_EQ(kit.host.Number("#texts"), 1);
  EXPECT_EQ(kit.host.Number("texts[1].sender"), 7001);
  EXPECT_EQ(kit.host.String("texts[1].text"), "while open");
  EXPECT_EQ(kit.host.Number("texts[1].type"), 1);
  EXPECT_EQ(kit.host.Number("statuses[#statuses].unread"), 0);
  EXPECT_EQ(kit.host.Number("window:GetUnreadChatRecordCount(false)"), 0);  // marked read on arrival
  // Three records in all: the two that came before the window opened and this one.
  EXPECT_EQ(kit.host.Number("window:GetTotalRecordCount()"), 3);
  EXPECT_TRUE(kit.host.errors().empty());
}

TEST(ChatFactory, OfflineBatchIsDeliveredOldestFirstWithOneStatusAtTheEnd) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(kPrelude));
  // Type 2 records are held in a queue, and the checks below show neither a status nor a stored
  // row while the batch is open.
  kit.Receive(1, 7002, 0, 0, "third", 2, 3000);
  kit.Receive(1, 7002, 0, 0, "first", 2, 1000);
  kit.Receive(1, 7002, 0, 0, "live", 1, 4000);  // the queue is not empty: it waits too
  kit.Pump();
  EXPECT_EQ(kit.host.Number("#statuses"), 0);
  EXPECT_EQ(kit.host.Number("#factory:GetRecentChatRecord(1, 7002, 0, 10)"), 0);

  // Type 3 ends the batch. The held records are stored by date (first 1000, second 2000, third
  // 3000, live 4000), and a single status follows with unread 4 and the newest text, live.
  kit.Receive(1, 7002, 0, 0, "second", 3, 2000);
  kit.Pump();
  ASSERT_EQ(kit.host.Number("#statuses"), 1);
  EXPECT_EQ(kit.host.Number("statuses[1].unread"), 4);
  EXPECT_EQ(kit.host.String("statuses[1].message"), "live");
  // Rows come newest first, so dates 1000 to 4000 read back from rows[4] up to rows[1].
  ASSERT_TRUE(kit.host.Run("rows = factory:GetRecentChatRecord(1, 7002, 0, 10)"));
  ASSERT_EQ(kit.host.Number("#rows"), 4);
  EXPECT_EQ(kit.host.String("rows[4][4]"), "first");  // newest first
  EXPECT_EQ(kit.host.String("rows[3][4]"), "second");
  EXPECT_EQ(kit.host.String("rows[2][4]"), "third");
  EXPECT_EQ(kit.host.String("rows[1][4]"), "live");
  EXPECT_EQ(kit.host.String("rows[1][5]"), "1");  // the type as text here

  // Discussion records post their status even while a personal batch waits.
  kit.Receive(1, 7003, 0, 0, "held", 2, 1000);
  kit.Receive(7, 9001, 7003, 0, "in the discussion", 1, 1000);
  kit.Pump();
  EXPECT_EQ(kit.host.Number("statuses[#statuses].kind"), 7);
}

TEST(ChatFactory, FiltersAndMapsSendersAsTheUserSetThemUp) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(kPrelude));
  // masked holds both user and group ids, and refused_departments holds department ids.
  kit.env.masked = {7004, 8001};
  kit.env.refused_departments = {6001};
  // Each of these six is dropped before any status: a masked user, a masked group, a refused
  // department, empty text, kind 5 and message type 99.
  kit.Receive(1, 7004, 0, 0, "masked user", 1);
  kit.Receive(2, 8001, 7005, 0, "masked group", 1);
  kit.Receive(3, 4000, 6001, 7005, "refused department", 1);
  kit.Receive(1, 7005, 0, 0, "", 1);         // empty text
  kit.Receive(5, 7005, 0, 0, "no kind", 1);  // unknown kind
  kit.Receive(1, 7005, 0, 0, "unknown type", 99);
  kit.Pump();
  EXPECT_EQ(kit.host.Number("#statuses"), 0);

  std::string error;
  // Registering 7010 as a customer service puts its ordinary texts under the single service window
  // 100000, while its type 9 replies keep 7010.
  ASSERT_TRUE(kit.store.TouchCustomerService(kit.env.path, 7010, 1, &error)) << error;
  kit.Receive(1, 7010, 0, 0, "from the service", 1);
  kit.Receive(1, 7010, 0, 0, "auto reply of the service", 9);
  kit.Pump();
  EXPECT_EQ(kit.host.Number("statuses[1].peer"), 100000);  // customer service is one window
  EXPECT_EQ(kit.host.Number("statuses[2].peer"), 7010);    // type 9 keeps the sender
  EXPECT_TRUE(kit.host.Bool("factory:IsCustomerServiceId(7010)"));
  kit.env.friends.insert(7010);
  EXPECT_FALSE(kit.host.Bool("factory:IsCustomerServiceId(7010)"));  // a friend never is
  EXPECT_EQ(kit.host.Number("factory:GetDefaultCustomerServiceId()"), 100000);

  // 0x100000002 has low word 2, which is the id the handler receives; 8001 is masked, so only one
  // customer chat arrives.
  kit.factory.OnCustomerChatReceived({0x100000002ull, "hi from a customer"});
  kit.factory.OnCustomerChatReceived({8001, "masked customer"});
  kit.Pump();
  ASSERT_EQ(kit.host.Number("#customers"), 1);
  EXPECT_EQ(kit.host.Number("customers[1].id"), 2);  // the low 32 bits, as the windows know it
  EXPECT_EQ(kit.host.String("customers[1].text"), "hi from a customer");
}

TEST(ChatFactory, CustomerServiceAnswerRebindsTheServiceWindow) {
  ChatKit kit;
  // The service window is created twice; the second call asks for a service id, which stays at
  // 100000 with no link to ask.
  ASSERT_TRUE(kit.host.Run(std::string(kPrelude) + R"(
    events = {}
    service = factory:CreateInstance(1, 100000)
    service:OnEvent("OnReboundWindow", function(id) table.insert(events, "rebound " .. id) end)
    service:OnEvent("OnRedirectWindow", function(id) table.insert(events, "redirect " .. id) end)
    service:OnEvent("OnCustomerServiceBusy", function() table.insert(events, "busy") end)
    again = factory:CreateInstance(1, 100000)
  )"));
  EXPECT_EQ(kit.host.Number("factory:GetCustomerServiceId()"), 100000);  // requested (no link here)
  // The answer rebinds the window to the low word, 0x2711, while the factory keeps the full 64-bit
  // id.
  kit.factory.OnCustomerServiceAnswer(0x1'0000'2711ull);  // 10001 in its low word
  kit.Pump();
  EXPECT_EQ(kit.host.String("events[1]"), "rebound 10001");
  EXPECT_EQ(kit.host.Number("factory:GetCustomerServiceId()"), 0x1'0000'2711ull);
  std::string error;
  // The answer has already stored this id, so touching it again with time 99 changes its row
  // instead of adding one.
  ASSERT_TRUE(kit.store.TouchCustomerService(kit.env.path, 0x1'0000'2711ull, 99, &error));
  const auto ids = kit.store.CustomerServices(kit.env.path, &error);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 1u);  // one row for the id, its time changed

  // A notify raises redirect with the low word, and a failure raises busy and clears the service
  // id to 0.
  kit.factory.NotifyCustomerService(0x1'0000'2711ull);
  kit.factory.OnCustomerServiceFailed();
  kit.Pump();
  EXPECT_EQ(kit.host.String("events[2]"), "redirect 10001");
  EXPECT_EQ(kit.host.String("events[3]"), "busy");
  EXPECT_EQ(kit.host.Number("factory:GetCustomerServiceId()"), 0);
}

TEST(ChatFactory, AutoReplyAnswersOrdinaryTextsOnlyWhenAway) {
  ChatKit kit;
  // Only the text received under status 3 would be answered.
  kit.env.auto_reply = true;
  kit.env.status = 1;
  kit.Receive(1, 7006, 0, 0, "online", 1);
  // Receive stores at once, without Pump, so the store is already open at the user's path.
  EXPECT_EQ(kit.store.OpenPath(), kit.env.path);
  // With no link the reply has nowhere to go; it must not be stored as if sent.
  kit.env.status = 3;
  kit.Receive(1, 7006, 0, 0, "away", 1);
  std::string error;
  // Two rows, the two received texts and nothing more.
  EXPECT_EQ(kit.store.TotalCount(kit.env.path, {1, 7006, 0}, &error), 2);
}

TEST(ChatFactory, AFailedStoreIsReportedAndTheTextStillReachesTheUser) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(kPrelude));
  kit.env.path = kit.dir.Join("no such folder/chatrecord.db");
  kit.Receive(1, 7007, 0, 0, "kept in view", 1);
  kit.Pump();
  // The failure reaches the environment once, and the status is still raised with the text and one
  // unread.
  ASSERT_EQ(kit.env.store_failures.size(), 1u);
  ASSERT_EQ(kit.host.Number("#statuses"), 1);
  EXPECT_EQ(kit.host.String("statuses[1].message"), "kept in view");
  EXPECT_EQ(kit.host.Number("statuses[1].unread"), 1);
}

TEST(ChatFactory, ContactRemovalForgetsTheConversationAndMarksItsRowsRead) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(kPrelude));
  // With enterprise 4000, kind 3 records from 4000 are department texts keyed by their second id,
  // 6002 and 6003 here.
  kit.env.enterprise = 4000;
  kit.Receive(3, 4000, 6002, 7008, "department a", 1);
  kit.Receive(3, 4000, 6003, 7008, "department b", 1);
  kit.Receive(2, 8002, 7008, 0, "group", 1);
  ASSERT_TRUE(kit.host.Run("window = factory:CreateInstance(3, 6002)"));
  // Removing department 6002 raises a has=false status, marks its stored rows read and empties its
  // open window.
  kit.factory.OnContactRemove(3, 6002);
  kit.Pump();
  EXPECT_FALSE(kit.host.Bool("statuses[#statuses].has"));
  std::string error;
  EXPECT_EQ(kit.store.StoredUnreadCount(kit.env.path, 3, 6002, &error), 0);  // that department read
  EXPECT_EQ(kit.store.StoredUnreadCount(kit.env.path, 3, 6003, &error), 1);  // the other not
  EXPECT_EQ(kit.host.Number("window:GetTotalRecordCount()"), -1);  // emptied: no chat object
  EXPECT_TRUE(kit.host.errors().empty());

  const double posted = kit.host.Number("#statuses");
  // An all-ones id removes every department conversation at once with a single status, leaving
  // only the group in the list.
  kit.factory.OnContactRemove(3, ~std::uint64_t{0});
  kit.Pump();
  EXPECT_EQ(kit.host.Number("#statuses"), posted + 1);
  EXPECT_EQ(kit.host.Number("#factory:GetChatMessageStatus()"), 1);  // the group is left
  EXPECT_EQ(kit.host.Number("factory:GetChatMessageStatus()[1].type"), 2);
}

TEST(ChatFactory, RecentContactsKeepOneRowPerContact) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(kPrelude));
  EXPECT_TRUE(kit.host.Bool("factory:GetRecentContacts() == nil"));
  // SetRecentContacts returns the row id, and calling it again for the same contact returns the
  // same id, so only one row exists.
  const double id = kit.host.Number("factory:SetRecentContacts(1, 7009)");
  EXPECT_EQ(kit.host.Number("factory:SetRecentContacts(1, 7009)"), id);
  EXPECT_EQ(kit.host.Number("factory:GetRecentContacts()[1].peerid"), 7009);
  EXPECT_TRUE(kit.host.Bool("factory:DelRecentContacts(1, 7009)"));
  EXPECT_TRUE(kit.host.Bool("factory:GetRecentContacts() == nil"));
}

TEST(ChatFactory, ANewUserGetsHisOwnRecordsStatusesAndCustomerService) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(kPrelude));
  const std::string first_path = kit.env.path;
  kit.factory.SetSelfCustomerService(true);
  kit.Receive(1, 7011, 0, 0, "for the first user", 1);
  EXPECT_TRUE(kit.host.Bool("factory:MySelfIsCusromerService()"));

  // The next user's link delivers before anything told the factory of the switch.
  const std::string second_path = kit.UseUser(5002);
  kit.Receive(1, 7011, 0, 0, "for the second user", 1);
  kit.Pump();
  EXPECT_FALSE(kit.host.Bool("factory:MySelfIsCusromerService()"));
  EXPECT_EQ(kit.host.Number("#factory:GetChatMessageStatus()"), 1);
  EXPECT_EQ(kit.host.Number("factory:GetChatMessageStatus()[1].num"), 1);
  std::string error;
  const auto first = kit.store.Page(first_path, {1, 7011, 0}, 0, -1, &error);
  const auto second = kit.store.Page(second_path, {1, 7011, 0}, 0, -1, &error);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), 1u);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ((*first)[0].message, "for the first user");
  EXPECT_EQ((*second)[0].message, "for the second user");
}

TEST(ChatFactory, DestroyedWindowsAreEmptiedBeforeTheyGo) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(R"(
    factory = GetGlobalObject("Orvane.Chat.Obj")
    window = factory:CreateInstance(2, 8003)
    window:OnEvent("OnTextMsg", function() factory:DestroyInstance(2, 8003) end)
  )"));
  kit.Receive(2, 8003, 7012, 0, "the window closes itself on this", 1);
  kit.Pump();  // destroyed from inside its own event: deleted afterwards, not in place
  // The second Pump runs the deferred deletion, after which the window reports -1 and Lua has
  // raised no error.
  kit.Pump();
  EXPECT_EQ(kit.host.Number("window:GetTotalRecordCount()"), -1);
  EXPECT_TRUE(kit.host.errors().empty());
}

}  // namespace
}  // namespace chat_test

namespace chat_test {
namespace {

// Records arrive on a link thread and a service thread while the UI thread opens and closes
// the window they are for: each record is stored once and the status stays consistent.
TEST(ChatFactory, RecordsFromOtherThreadsMeetTheWindowsOfTheUiThread) {
  ChatKit kit;
  ASSERT_TRUE(kit.host.Run(kPrelude));
  // Both threads call OnIncomingMessage directly, off the UI thread, while each turn of the UI
  // loop opens, queries and closes the 7021 window.
  constexpr int kEach = 200;
  std::atomic<int> finished{0};
  const auto send = [&](int kind, std::uint64_t peer) {
    for (int i = 0; i < kEach; ++i) {
      lua::OrvaneChatTextMsg record;
      record.kind = kind;
      record.first_id = peer;
      record.second_id = 7020;
      record.text = "text " + std::to_string(i);
      // Dates rise from 1000 to 200000 ms, so each thread's last record, text 199, is also its
      // newest.
      record.date = 1000 * static_cast<std::uint64_t>(i + 1);
      record.message_type = 1;
      kit.factory.OnIncomingMessage(&record);
    }
    finished.fetch_add(1);
  };
  std::thread link(send, 1, 7021);
  std::thread service(send, 2, 8005);
  // The loop runs until both threads are done or the 20000 limit passes, and done records which of
  // the two happened.
  const bool done = kit.ui.ProcessMessagesUntil(20000, [&] {
    kit.host.Run("w = factory:CreateInstance(1, 7021); factory:GetChatMessageStatus(); factory:DestroyInstance(1, 7021)");
    return finished.load() == 2;
  });
  link.join();
  service.join();
  // Events from the joined threads may still be queued; this Pump delivers them before the checks.
  kit.Pump();
  EXPECT_TRUE(done);
  std::string error;
  // Exactly 200 rows per conversation means no record was lost or stored twice while the window
  // came and went.
  EXPECT_EQ(kit.store.TotalCount(kit.env.path, {1, 7021, 0}, &error), kEach);
  EXPECT_EQ(kit.store.TotalCount(kit.env.path, {2, 8005, 0}, &error), kEach);
  // Both threads end on text 199, so the final status carries it whichever thread posted last.
  EXPECT_EQ(kit.host.String("statuses[#statuses].message"), "text 199");
  EXPECT_TRUE(kit.host.errors().empty());
}

}  // namespace
}  // namespace chat_test
