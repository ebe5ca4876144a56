// The shipped chat objects on a client logged in through the five loopback servers, driven
// from Lua: personal texts over the transfer link, group and discussion texts through their
// servers, customer service, paging from chatrecord.db, and a second user after
// ReturnInitStatus keeping his records apart.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "client/text_piece.h"
#include "lua/ChatRecordStore.h"
#include "platform/message_loop.h"
#include "tests/rig/LoginRig.h"
#include "tests/support/PacketBytes.h"

namespace {

using test_rig::LoginRig;
using test_support::FakeServiceServer;
using test_support::ServicePacket;

// Ends the loop; the scripts call it once what they waited for has come.
int StopLoop(lua_State*) {
  platform::PostQuit(0);
  return 0;
}

// Runs the Lua inside the loop until a script calls StopLoop() (or the rig's deadline).
void RunUntilStopped(LoginRig& rig, const std::string& lua) {
  rig.client.Run([&] {
    lua_State* L = test_rig::StartedClient::State();
    lua_register(L, "StopLoop", StopLoop);
    rig.log.StopAt("<never an event>");
    ASSERT_EQ(luaL_dostring(L, lua.c_str()), 0) << lua_tostring(L, -1);
  });
}

double Number(const std::string& expression) {
  lua_State* L = test_rig::StartedClient::State();
  EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), 0) << lua_tostring(L, -1);
  const double value = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return value;
}

std::string Text(const std::string& expression) {
  lua_State* L = test_rig::StartedClient::State();
  EXPECT_EQ(luaL_dostring(L, ("return " + expression).c_str()), 0) << lua_tostring(L, -1);
  std::size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  std::string value = text != nullptr ? std::string(text, len) : std::string("<nil>");
  lua_pop(L, 1);
  return value;
}

// Statuses and window texts gathered by kind; Waiting(n) stops the loop at the n-th status.
constexpr char kChatScript[] = R"lua(
chat = GetGlobalObject("Orvane.Chat.Obj")
statuses, texts, rebound = {}, {}, {}
want = 0
chat:OnEvent("OnTextMsgStatus", function(has, peer, kind, message, lasttime, unread)
  if has then statuses[#statuses + 1] = {peer = peer, kind = kind, message = message, unread = unread} end
  if want > 0 and #statuses >= want then want = 0; StopLoop() end
end)
function Waiting(n) want = n end
)lua";

FakeServiceServer::Frames Echo(const ServicePacket& p) { return FakeServiceServer::Frames{p.bytes}; }

TEST(ShippedChat, AClientChatsAndPagesFromLuaAndASecondUserKeepsHisOwnRecords) {
  LoginRig rig(test_rig::ShippedSettings(kChatScript));
  // The group and discussion servers hand each piece back to the member that sent it, and
  // the transfer server passes a text to its receiver: here the sender himself.
  rig.servers.group.Answer(4016010, Echo);
  rig.servers.discuss.Answer(8016010, Echo);
  rig.servers.transfer.SetCustomerServiceId(4242);
  rig.LogIn("77", "secret");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));

  RunUntilStopped(rig, R"lua(
    Waiting(3)
    me = chat:CreateInstance(1, 77)
    me:SendText("to myself", 1700000000000)
    group = chat:CreateInstance(2, 5001)
    group:SendText("to the group", 1700000001000)
    talk = chat:CreateInstance(7, 6001)
    talk:SendText("to the talk", 1700000002000)
  )lua");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  // Each window was open: its text came back to it, unread 0, and is stored twice (sent
  // and received).
  EXPECT_EQ(Number("me:GetTotalRecordCount()"), 2);
  EXPECT_EQ(Number("group:GetTotalRecordCount()"), 2);
  EXPECT_EQ(Number("talk:GetTotalRecordCount()"), 2);
  EXPECT_EQ(Text("group:GetChatRecords(1, 1)[1][4]"), "to the group");
  EXPECT_EQ(Number("#chat:GetChatMessageStatus()"), 0);

  // Closed windows count: the group's next text is unread.
  RunUntilStopped(rig, R"lua(
    chat:DestroyInstance(2, 5001)
    Waiting(#statuses + 1)
    talk:SendText("still open", 1700000003000)
  )lua");
  EXPECT_EQ(Number("statuses[#statuses].unread"), 0);

  // Customer service: the second open asks the transfer server, whose answer rebinds.
  RunUntilStopped(rig, R"lua(
    service = chat:CreateInstance(1, 100000)
    service:OnEvent("OnReboundWindow", function(id) rebound[#rebound + 1] = id; StopLoop() end)
    chat:CreateInstance(1, 100000)
  )lua");
  EXPECT_EQ(Number("rebound[1]"), 4242);
  EXPECT_EQ(Number("chat:GetCustomerServiceId()"), 4242);

  const std::string first_path = rig.client.main().GetChatRecordPath();
  // The next user logs in after ReturnInitStatus in the same process.
  rig.Run("main:ReturnInitStatus(); main:JudgeUserIdentify('78', 'secret', 1)", LoginRig::kLoginDone);
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  const std::string second_path = rig.client.main().GetChatRecordPath();
  EXPECT_NE(first_path, second_path);
  RunUntilStopped(rig, R"lua(
    Waiting(#statuses + 1)
    other = chat:CreateInstance(1, 78)
    other:SendText("the second user", 1700000004000)
  )lua");
  EXPECT_EQ(Number("other:GetTotalRecordCount()"), 2);
  EXPECT_EQ(Number("chat:GetCustomerServiceId()"), 0);  // his own customer-service state
  // The first user's records stay in his database only.
  lua::ChatRecordStore store;
  std::string error;
  EXPECT_EQ(store.TotalCount(first_path, {2, 5001, 0}, &error), 2);
  EXPECT_EQ(store.TotalCount(second_path, {2, 5001, 0}, &error), 0);
  EXPECT_EQ(store.TotalCount(second_path, {1, 78, 0}, &error), 2);
  EXPECT_EQ(store.TotalCount(first_path, {1, 78, 0}, &error), 0);
}

// Status news counted by kind of news; Waiting(n) stops the loop at the n-th of either.
constexpr char kRemovalScript[] = R"lua(
chat = GetGlobalObject("Orvane.Chat.Obj")
unread, cleared, news, want = 0, 0, 0, 0
chat:OnEvent("OnTextMsgStatus", function(has, peer, kind, message, lasttime, count)
  if has then unread = count else cleared = cleared + 1 end
  news = news + 1
  if want > 0 and news >= want then want = 0; StopLoop() end
end)
function Waiting(n) want = news + n end
)lua";

TEST(ShippedChat, ARemovedFriendTakesHisConversationAlong) {
  LoginRig rig(test_rig::ShippedSettings(kRemovalScript));
  // The main server confirms each friend deletion with the friend-deleted answer.
  rig.servers.main.Answer(1007010, [&rig](const ServicePacket& p) {
    return FakeServiceServer::Frames{rig.servers.main.Frame(1007020, test_support::PacketBytes().U64(p.U64At(20)).Take())};
  });
  rig.LogIn("77", "secret");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));

  // Friend 78 writes while no window of his is open; 79's window is open.
  text_piece::TextPiece piece;
  piece.peer_id = 78;
  piece.caller_low = 1700000000u;
  piece.message_type = 1;
  piece.word = text_piece::MakeWord(1, 0, 0);
  piece.text = "from 78";
  ASSERT_TRUE(rig.servers.transfer.server().SendFrame(2003010, text_piece::BuildBody(piece), 0,
                                                       rig.servers.transfer.ConnectionOf(77)));
  RunUntilStopped(rig, R"lua(
    Waiting(1)
    chat:SetRecentContacts(1, 78)
    chat:SetRecentContacts(1, 79)
    open = chat:CreateInstance(1, 79)
  )lua");
  ASSERT_EQ(Number("unread"), 1);
  ASSERT_EQ(Number("#chat:GetChatMessageStatus()"), 1);
  ASSERT_EQ(Number("#chat:GetRecentContacts()"), 2);

  RunUntilStopped(rig, "Waiting(2); main:UserFriendDelete(78); main:UserFriendDelete(79)");
  EXPECT_EQ(Number("cleared"), 2);
  EXPECT_EQ(Number("#chat:GetChatMessageStatus()"), 0) << "78's unread count is gone";
  EXPECT_EQ(Text("tostring(chat:GetRecentContacts())"), "nil") << "both recent-contact rows are gone";
  EXPECT_EQ(Number("open:GetTotalRecordCount()"), -1) << "79's open chat object is gone";
  EXPECT_EQ(Number("chat:CreateInstance(1, 78):GetUnreadChatRecordCount(false)"), 0) << "78's texts are read";
}

TEST(ShippedChat, AnExportNamesTheUserByHisOwnProfile) {
  LoginRig rig(test_rig::ShippedSettings(kChatScript));
  // His own profile carries his name; his friend list (empty) does not hold him.
  rig.servers.main.Answer(1012010, [&rig](const ServicePacket& p) {
    test_support::PacketBytes profile;
    profile.U64(p.U64At(20)).Text("Mister Seventy", 45).Zeros(473 - 53).U32(1).Zeros(1337 - 477);
    return FakeServiceServer::Frames{rig.servers.main.Frame(1012020, profile.Take())};
  });
  rig.LogIn("77", "secret");
  ASSERT_FALSE(rig.log.Saw("<deadline>"));
  RunUntilStopped(rig, R"lua(
    Waiting(1)
    me = chat:CreateInstance(1, 77)
    me:SendText("hello me", 1700000000000)
  )lua");
  const std::string path = rig.client.root() + "/export.txt";
  EXPECT_EQ(Text("tostring(me:ExportChatRecord('" + path + "'))"), "true");
  std::ifstream in(path, std::ios::binary);
  const std::string exported((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(exported.rfind("Mister Seventy\t", 0), 0u) << exported;
  EXPECT_EQ(exported.find("\n77\t"), std::string::npos) << exported;
}

}  // namespace
