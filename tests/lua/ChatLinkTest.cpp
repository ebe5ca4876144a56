// Two users chat through real transfer links on the fake transfer server: one drives his
// chat objects from Lua, the other from C++; texts, windows, customer service and the
// records each keeps.
#include <gtest/gtest.h>

#include "client/OimThread.h"
#include "talk_base/crypto/digests.h"
#include "tests/lua/ChatTestKit.h"
#include "tests/support/FakeTransferServer.h"

namespace chat_test {
namespace {

constexpr std::uint64_t kAlice = 0x100000001ull;
constexpr std::uint64_t kBob = 0x200000002ull;

// The road to one link the test owns; cleared before the link goes.
class OneLink : public OimLinkRoad {
 public:
  bool WithTransferLink(const std::function<void(OimThread&)>& use) override {
    if (link == nullptr) return false;
    use(*link);
    return true;
  }
  int TransferLinkState() override { return link != nullptr ? link->GetLoginState() : 0; }
  OimThread* link = nullptr;
};

OimLoginSettings Settings(const test_support::FakeTransferServer& server, std::uint64_t user) {
  OimLoginSettings settings;
  settings.user_id = user;
  settings.auth_text = talk_base::Md5Hex("secret");
  settings.server = talk_base::SocketAddress("127.0.0.1", server.port());
  return settings;
}

TEST(ChatOverTheTransferLink, TextsWindowsAndCustomerServiceBetweenTwoUsers) {
  test_support::FakeTransferServer server;
  server.SetCustomerServiceId(kAlice);
  ChatKit bob;  // Lua drives this one
  FakeChatEnvironment alice_env;
  alice_env.user = kAlice;
  alice_env.ui = &bob.ui;
  alice_env.path = bob.UseUser(kAlice);  // a database of her own
  bob.UseUser(kBob);
  lua::ChatRecordStore alice_store;
  lua::LuaOrvaneChatFactory alice(alice_env, alice_store);
  OneLink alice_road, bob_road;
  alice_env.road = &alice_road;
  bob.env.road = &bob_road;
  const auto wait = [&](const std::function<bool()>& done) { return bob.ui.ProcessMessagesUntil(10000, done); };
  {
    OimThread alice_link, bob_link;
    alice.ConnectLink(alice_link);
    bob.factory.ConnectLink(bob_link);
    alice_link.Start();
    bob_link.Start();
    alice_link.Login(Settings(server, kAlice));
    bob_link.Login(Settings(server, kBob));
    ASSERT_TRUE(wait([&] { return alice_link.GetLoginState() == 3 && bob_link.GetLoginState() == 3; }));
    alice_road.link = &alice_link;
    bob_road.link = &bob_link;

    ASSERT_TRUE(bob.host.Run(R"(
      factory = GetGlobalObject("Orvane.Chat.Obj")
      statuses, texts, customers, windows = {}, {}, {}, {}
      factory:OnEvent("OnTextMsgStatus", function(has, peer, kind, message, lasttime, unread)
        table.insert(statuses, {has = has, peer = peer, message = message, lasttime = lasttime, unread = unread})
      end)
      factory:OnEvent("OnCustomerChat", function(id, text) table.insert(customers, text) end)
    )"));
    lua::OrvaneChat* to_bob = alice.CreateInstance(1, kBob);
    to_bob->SendText("hi bob", 1700000000000);
    ASSERT_TRUE(wait([&] { return bob.host.Number("#statuses") >= 1; }));
    EXPECT_EQ(bob.host.Number("statuses[1].peer"), static_cast<double>(kAlice));
    EXPECT_EQ(bob.host.String("statuses[1].message"), "hi bob");
    EXPECT_EQ(bob.host.Number("statuses[1].lasttime"), 1700000000);
    EXPECT_EQ(bob.host.Number("statuses[1].unread"), 1);

    // Bob opens the window and answers; Alice's open window takes it and marks it read.
    ASSERT_TRUE(bob.host.Run(R"(
      to_alice = factory:CreateInstance(1, 4294967297)
      to_alice:OnEvent("OnTextMsg", function(sender, text) table.insert(texts, {sender = sender, text = text}) end)
      unread_before = to_alice:GetUnreadChatRecordCount(false)
      to_alice:SendText("hi alice", 1700000005000)
    )"));
    EXPECT_EQ(bob.host.Number("unread_before"), 1);
    std::string error;
    // Stored, then marked read by her open window (the link's thread does both).
    ASSERT_TRUE(wait([&] {
      return alice_store.TotalCount(alice_env.path, {1, kBob, 0}, &error) == 2 &&
             alice_store.StoredUnreadCount(alice_env.path, 1, kBob, &error) == 0;
    }));

    to_bob->SendText("again", 1700000010000);
    ASSERT_TRUE(wait([&] { return bob.host.Number("#texts") >= 1; }));
    EXPECT_EQ(bob.host.String("texts[1].text"), "again");
    EXPECT_EQ(bob.host.Number("texts[1].sender"), static_cast<double>(kAlice));
    ASSERT_TRUE(bob.host.Run("rows = to_alice:GetChatRecords(0, 10)"));
    EXPECT_EQ(bob.host.Number("#rows"), 3);
    EXPECT_EQ(bob.host.String("rows[2][4]"), "hi alice");
    EXPECT_EQ(bob.host.Number("to_alice:GetTotalRecordCount()"), 3);
    const std::string exported = bob.dir.Join("with alice.txt");
    ASSERT_TRUE(bob.host.Run("exported = to_alice:ExportChatRecord([[" + exported + "]])"));
    EXPECT_TRUE(bob.host.Bool("exported"));
    const std::string text = test_support::TempDir::ReadFile(exported);
    EXPECT_NE(text.find("hi bob\r\n"), std::string::npos);
    EXPECT_NE(text.find("me\t"), std::string::npos);

    // Customer service: the second open asks the link; the answer rebinds the window.
    ASSERT_TRUE(bob.host.Run(R"(
      service = factory:CreateInstance(1, 100000)
      service:OnEvent("OnReboundWindow", function(id) table.insert(windows, id) end)
      factory:CreateInstance(1, 100000)
    )"));
    ASSERT_TRUE(wait([&] { return bob.host.Number("#windows") >= 1; }));
    EXPECT_EQ(bob.host.Number("windows[1]"), 1);  // the low 32 bits of Alice's id
    EXPECT_EQ(bob.host.Number("factory:GetCustomerServiceId()"), static_cast<double>(kAlice));
    ASSERT_TRUE(bob.host.Run("service:SendText('need help', 1700000020000)"));
    ASSERT_TRUE(wait([&] { return alice_store.TotalCount(alice_env.path, {1, kBob, 0}, &error) == 4; }));
    ASSERT_TRUE(bob.host.Run("service_rows = service:GetChatRecords(0, 10)"));
    EXPECT_EQ(bob.host.Number("#service_rows"), 1);  // kept under the service account

    to_bob->SendCustomerChat("how can I help");
    ASSERT_TRUE(wait([&] { return bob.host.Number("#customers") >= 1; }));
    EXPECT_EQ(bob.host.String("customers[1]"), "how can I help");

    alice_road.link = nullptr;
    bob_road.link = nullptr;
    alice_link.Shutdown();
    bob_link.Shutdown();
  }
  bob.Pump();
  EXPECT_TRUE(bob.host.errors().empty());
}

}  // namespace
}  // namespace chat_test
