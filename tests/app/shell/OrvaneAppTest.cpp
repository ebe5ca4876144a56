/*
 * Tests the client's host: OrvaneApp runs its named registration functions in order, opens the
 * main window, loads the package's onload.lua and runs the window loop until the script calls
 * OrvaneExit, and MainWndProc relays two message ranges to the main object. SetMainObjectHooks and
 * SetMessageBoxHookForTesting let tests see the main window, relayed messages and message boxes;
 * each test's Tree puts the hooks and the program path back when it ends.
 */
#include "app/shell/OrvaneApp.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/shell/message_box.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "platform/program_path.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/window/Win32Thread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

// A temp install tree whose program is <root>/bin/orvane, with the package's entry script.
struct Tree {
  test_support::TempDir dir;
  explicit Tree(const std::string& onload) {
    // An empty script text writes no onload.lua at all, which is how the missing-package test gets
    // its case.
    if (!onload.empty()) dir.WriteFile("xar/Orvane/onload.lua", onload);
    platform::SetProgramPathForTesting(dir.Join("bin/orvane"));
  }
  // Without this, later tests in the same process would see this test's program path and hooks.
  ~Tree() {
    platform::SetProgramPathForTesting("");
    SetMainObjectHooks({});
    SetMessageBoxHookForTesting({});
  }
};

// A function-local static, so plain function pointers can record into it; each test that reads it
// clears it first.
std::vector<std::string>& Ran() {
  static std::vector<std::string> ran;
  return ran;
}

void First(LRT_Env* env) { Ran().push_back(env != nullptr ? "first" : "first without env"); }
void Second(LRT_Env* env) { Ran().push_back(env != nullptr ? "second" : "second without env"); }

TEST(OrvaneApp, RegistrationsRunInOrderBeforeThePackageThenTheLoopEndsOnOrvaneExit) {
  Ran().clear();
  // The script checks that the registrations are visible, then calls OrvaneExit, which must make
  // Run return 0.
  Tree tree("seen = GetGlobalObject ~= nil and JsonObj ~= nil; OrvaneExit()");
  test_support::ScopedRuntimeDir runtime;
  std::string window_class, window_title;
  SetMainObjectHooks({[&](platform::WindowId window) {
                        window_class = platform::WindowClassName(window);
                        window_title = platform::WindowTitle(window);
                      },
                      nullptr, [] { return std::uint64_t{42}; }});
  test_support::LogCapture log(talk_base::LS_ERROR);
  // The entry with a null function is skipped and the others run in list order with an
  // environment, giving exactly "first" then "second".
  OrvaneApp app("", 0, {{"First", First}, {"nothing yet", nullptr}, {"Second", Second}});
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(window_class, "OrvaneWnd");
  EXPECT_EQ(window_title, "OrvaneMainWnd");
  EXPECT_TRUE(log.Contains("42 global exit")) << log.Text();
}

// The client's UI thread object for one test; the thread's former current object after.
class ScopedUiThread {
 public:
  ScopedUiThread() { talk_base::CurrentThreadRegistry::SetCurrentThread(&ui_); }
  ~ScopedUiThread() { talk_base::CurrentThreadRegistry::SetCurrentThread(before_); }
  talk_base::Win32Thread& ui() { return ui_; }

 private:
  // before_ is declared ahead of ui_, so the former current thread is read before the constructor
  // replaces it, and the destructor restores it.
  talk_base::Thread* before_ = talk_base::CurrentThreadRegistry::Peek();
  talk_base::Win32Thread ui_;
};

TEST(OrvaneApp, TheWindowLoopServesTheUiThreadsQueue) {
  // The package stays; a message posted to the UI thread from another thread calls into
  // it, and it ends the client.
  Tree tree("function Finish() OrvaneExit() end");
  test_support::ScopedRuntimeDir runtime;  // the hidden window is published
  ScopedUiThread thread;
  OrvaneApp app("", 0, {});
  struct Finisher : talk_base::MessageHandler {
    void OnMessage(talk_base::Message*) override {
      // An environment is taken only to reach the Lua state and is released after the call.
      LRT_Env* env = LRT_GetEnv(nullptr);
      lua_State* L = LRT_GetLuaState(LRT_GetRuntime(env, nullptr));
      lua_getglobal(L, "Finish");
      LRT_LuaCall(L, 0, 0, u"test");
      LRT_ReleaseEnv(env);
    }
  } finisher;
  // The post comes from another thread that is joined before Run, so the message waits in the UI
  // thread's queue; Run only returns if its window loop also serves that queue, where Finisher
  // calls Finish and so OrvaneExit.
  std::thread([&] { thread.ui().PostDelayed(5, &finisher); }).join();
  EXPECT_EQ(app.Run(), 0);
}

TEST(OrvaneApp, AMissingPackageShowsItsBoxAndTheHostGoesOn) {
  Tree tree("");
  std::vector<std::string> boxes;
  SetMessageBoxHookForTesting([&](const std::string& text, const std::string& caption) { boxes.push_back(text + "|" + caption); });
  OrvaneApp app("", 0, {});
  // Only the Lua registration and package load run, not the window loop; text and caption are
  // joined with "|" so one comparison checks both.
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
  // The package name follows " @ " in the logged line, after the "lua: " prefix and the message.
  EXPECT_TRUE(log.Contains(" @ Orvane")) << log.Text();
  EXPECT_EQ(boxes.size(), 1u) << "only the package's box: build 141 shows no script-error box";
}

TEST(MainWndProc, RelaysTheTwoMessageRangesToTheMainObject) {
  std::vector<std::uint32_t> relayed;
  SetMainObjectHooks({nullptr, [&](const platform::WindowMessage& msg) -> std::intptr_t {
                        relayed.push_back(msg.id);
                        return 7;
                      },
                      nullptr});
  struct Case {
    std::uint32_t id;
    bool relayed;
  };
  // Ids on each side of both edges of the relayed ranges, 0x0400 to 0x7FFF and 0xC000 to 0xFFFF,
  // plus 0x10000 just past the top.
  const Case cases[] = {{0x03FF, false}, {0x0400, true}, {0x7FFF, true}, {0x8000, false},
                        {0xBFFF, false}, {0xC000, true}, {0xFFFF, true}, {0x10000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    relayed.clear();
    const std::intptr_t result = MainWndProc({platform::kNoWindow, c.id, 1, 2});
    EXPECT_EQ(!relayed.empty(), c.relayed);
    // A relayed message returns what the relay hook returned, 7 here; any other message gives 0.
    EXPECT_EQ(result, c.relayed ? 7 : 0);
  }
  SetMainObjectHooks({});
  // With the hooks cleared there is no relay, so even an id in range gives 0.
  EXPECT_EQ(MainWndProc({platform::kNoWindow, 0x0400, 0, 0}), 0) << "no main object yet";
}

TEST(MainWndProc, DestroyingTheWindowEndsTheLoop) {
  // Handling the destroyed message posts a quit to this thread's queue, which the next take
  // reports as Quit with 0 in first.
  EXPECT_EQ(MainWndProc({platform::kNoWindow, platform::kWindowDestroyed, 0, 0}), 0);
  platform::WindowMessage msg;
  EXPECT_EQ(platform::GetThreadMessage(&msg, 0, 0), platform::MessageTake::Quit);
  EXPECT_EQ(msg.first, 0u);
}

}  // namespace
