#include "app/shell/OrvaneApp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/message_box.h"
#include "platform/program_path.h"
#include "talk_base/CurrentThreadRegistry.h"
#include "talk_base/Thread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

// A temp install tree whose program is <root>/bin/orvane, with the package's entry script.
struct Tree {
  test_support::TempDir dir;
  explicit Tree(const std::string& onload) {
    if (!onload.empty()) dir.WriteFile("xar/Orvane/onload.lua", onload);
    platform::SetProgramPathForTesting(dir.Join("bin/orvane"));
  }
  ~Tree() {
    platform::SetProgramPathForTesting("");
    SetMainObjectHooks({});
    SetMessageBoxHookForTesting({});
  }
};

std::vector<std::string>& Ran() {
  static std::vector<std::string> ran;
  return ran;
}

void First(LRT_Env* env) { Ran().push_back(env != nullptr ? "first" : "first without env"); }
void Second(LRT_Env* env) { Ran().push_back(env != nullptr ? "second" : "second without env"); }

TEST(OrvaneApp, RegistrationsRunInOrderBeforeThePackageThenTheLoopEndsOnOrvaneExit) {
  Ran().clear();
  Tree tree("OrvaneExit()");
  SetMainObjectHooks({[] { return std::uint64_t{42}; }});
  test_support::LogCapture log(talk_base::LS_ERROR);
  OrvaneApp app("", 0, {{"First", First}, {"nothing yet", nullptr}, {"Second", Second}});
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(log.Contains("42 global exit")) << log.Text();
  talk_base::CurrentThread()->Restart();
}

TEST(OrvaneApp, TheLoopServesTheUiThreadsQueueUntilTheScriptsEndIt) {
  // The package stays; a message posted to the UI thread calls into it, and it ends the client.
  Tree tree("function Finish() OrvaneExit() end");
  OrvaneApp app("", 0, {});
  struct Finisher : talk_base::MessageHandler {
    void OnMessage(talk_base::Message*) override {
      lua_State* L = LRT_GetLuaState(LRT_GetRuntime(LRT_GetEnv(nullptr), nullptr));
      lua_getglobal(L, "Finish");
      LRT_LuaCall(L, 0, 0, u"test");
    }
  } finisher;
  talk_base::CurrentThread()->PostDelayed(5, &finisher);
  EXPECT_EQ(app.Run(), 0);
  talk_base::CurrentThread()->Restart();
}

TEST(OrvaneApp, AMissingPackageShowsItsBoxAndTheHostGoesOn) {
  Tree tree("");
  std::vector<std::string> boxes;
  SetMessageBoxHookForTesting([&](const std::string& text, const std::string& caption) { boxes.push_back(text + "|" + caption); });
  OrvaneApp app("", 0, {});
  app.RegisterLuaAndLoadXar();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Load XAR\xE5\xA4\xB1\xE8\xB4\xA5!|\xE9\x94\x99\xE8\xAF\xAF"}));
}

TEST(OrvaneApp, ScriptErrorsAreLoggedWithTheirContext) {
  Tree tree("error('broken package')");
  std::vector<std::string> boxes;
  SetMessageBoxHookForTesting([&](const std::string& text, const std::string&) { boxes.push_back(text); });
  test_support::LogCapture log(talk_base::LS_ERROR);
  OrvaneApp app("", 0, {});
  app.RegisterLuaAndLoadXar();
  EXPECT_TRUE(log.Contains("lua: ")) << log.Text();
  EXPECT_TRUE(log.Contains("broken package")) << log.Text();
  EXPECT_TRUE(log.Contains(" @ Orvane")) << log.Text();
  EXPECT_EQ(boxes.size(), 1u) << "only the package's box: build 141 shows no script-error box";
}

}  // namespace
