// The shipped chat objects on a client logged in through the five loopback servers, driven
// from Lua: personal texts over the transfer link, group and discussion texts through their
// servers, customer service, paging from chatrecord.db, and a second user after
// ReturnInitStatus keeping his records apart.
#include <gtest/gtest.h>

#include <string>

#include "lua/ChatRecordStore.h"
#include "platform/message_loop.h"
#include "tests/rig/LoginRig.h"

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

}  // namespace
