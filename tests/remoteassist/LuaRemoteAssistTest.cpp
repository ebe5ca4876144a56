/*
 * Drives the Lua binding of the controller from a script, with the test's own thread as the UI
 * thread the controller posts events to. A 64-bit peer id goes through script calls and event
 * arguments. Only the first listener for an event is called. The session's listeners are dropped
 * when a session ends, while the listener for incoming requests stays.
 */
#include "remoteassist/LuaRemoteAssist.h"

#include <gtest/gtest.h>

#include <string>

#include "talk_base/thread/Thread.h"
#include "tests/remoteassist/AssistRig.h"
#include "tests/support/LuaHost.h"
#include "tests/support/WaitUntil.h"

namespace assist_test {
namespace {

// The scripts' side on this thread, which is the UI thread the controller posts to.
struct LuaSide {
  talk_base::Thread ui;
  test_support::LuaHost lua;
  // Makes this test thread the UI thread, so posted events run only while the test pumps its
  // queue.
  LuaSide() { ui.WrapCurrentThread(); }
  bool WaitFor(const std::string& expression) {
    // Pumps the UI queue between checks of the Lua expression.
    return test_support::WaitUntil([&] { return lua.Bool(expression); }, test_support::ThreadQueueStep(ui));
  }
};

TEST(LuaRemoteAssist, SixtyFourBitIdsTheFirstListenerAndListenersDroppedAfterASession) {
  LuaSide side;
  Rig rig(false, 600000, &side.ui);
  RegisterRemoteAssistObjFor(side.lua.env(), &rig.assist());
  // 2^33 + 5 = 8589934597, the literal used in the script; it is above 2^32, and a double still
  // holds it exactly.
  const std::uint64_t big = (1ull << 33) + 5;
  ASSERT_TRUE(side.lua.Run(R"(
    ra = GetGlobalObject("Orvane.RemoteAssist.Obj")
    heard = {}
    ra:OnEvent("OnAssistIncoming", function(id) heard[#heard + 1] = "first " .. string.format("%.0f", id) end)
    ra:OnEvent("OnAssistIncoming", function(id) heard[#heard + 1] = "second" end)
    ra:OnEvent("OnAssistError", function(text) heard[#heard + 1] = "error " .. text end)
    ra:OnEvent("OnAssistDisconnect", function(n) heard[#heard + 1] = "disconnect " .. n end)
    ra:OnEvent("OnAssistError", 5)  -- no function: nothing registered
    check = ra:CheckEnv(8589934597)
  )"));
  EXPECT_EQ(side.lua.String("check"), "success");
  rig.assist().OnAssistIncoming(big);
  ASSERT_TRUE(side.WaitFor("#heard == 1"));
  // Two listeners were added but only one line was heard: the first one is the one called.
  EXPECT_EQ(side.lua.String("heard[1]"), "first 8589934597");
  // On the viewer's side the session's viewer is ourselves, so the requester counts as another.
  EXPECT_EQ(side.lua.String("ra:CheckEnv(8589934597)"), "您不能同时请求多人协助");
  // Code 1 refuses the request: it is sent as "reply … 1", and the session ends with a disconnect
  // event.
  ASSERT_TRUE(side.lua.Run("ra:SendAssistCommand(8589934597, 1)"));
  ASSERT_TRUE(side.WaitFor("#heard == 2"));
  EXPECT_EQ(side.lua.String("heard[2]"), "disconnect 0");
  EXPECT_EQ(rig.TakeSent(), std::vector<std::string>{"reply 8589934597 1"});

  // The session's listeners are gone, the one for requests stays.
  ASSERT_TRUE(side.lua.Run("ra:SendAssistApply(8589934597)"));
  // The apply has made us busy, so this request is answered without an event, and the busy reply
  // then ends the apply.
  rig.assist().OnAssistIncoming(big);  // busy: answered, no event
  rig.assist().OnAssistReply(big, OrvaneRemoteAssist::kBusy);
  // State 0 is idle.
  ASSERT_TRUE(test_support::WaitUntil([&] { return rig.assist().snapshot().state == 0; }, test_support::ThreadQueueStep(side.ui)));
  rig.assist().OnAssistIncoming(big);
  ASSERT_TRUE(side.WaitFor("#heard == 3"));
  EXPECT_EQ(side.lua.String("heard[3]"), "first 8589934597");
  // Passing 5 instead of a function raised no script error.
  EXPECT_TRUE(side.lua.errors().empty());
}

}  // namespace
}  // namespace assist_test
