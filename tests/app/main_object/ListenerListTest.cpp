// The main object's listener list as the scripts use it: numbering, removal, and changes
// made by listeners while their event is being delivered.
#include <gtest/gtest.h>

#include "tests/app/main_object/ScriptedMain.h"

namespace {

// Wraps the shared fixture with a Lua prelude holding a log table and Note(text), which returns a
// listener that appends text to the log; Fire delivers an event with empty text, no data and zero
// length.
struct ScriptedMain : main_object_test::ScriptedMain {
  ScriptedMain() : main_object_test::ScriptedMain("log = {}\nfunction Note(text) return function() log[#log + 1] = text end end") {}
  void Fire(const char* name) { main.FireEvent(name, "", nullptr, 0); }
  // Returns the entries joined by spaces and then empties the log, so each check sees only what
  // the fires since the previous check added.
  std::string Log() {
    const std::string text = host.String("table.concat(log, ' ')");
    host.Run("log = {}");
    return text;
  }
};

TEST(ListenerList, NumbersStartAtOneAndAreNeverReused) {
  ScriptedMain s;
  EXPECT_EQ(s.host.Number("main:AttachResultListener('WM_NET_RECOVERY', Note('a'))"), 1);
  EXPECT_EQ(s.host.Number("main:AttachResultListener('WM_NET_RECOVERY', Note('b'))"), 2);
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "a b");
  s.host.Run("main:RemoveAllListener()");
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "");
  // Numbering goes on from 3 after RemoveAllListener, so a number freed by removal is never handed
  // out again.
  EXPECT_EQ(s.host.Number("main:AttachResultListener('WM_NET_RECOVERY', Note('c'))"), 3);
  // select('#', ...) counts the returned values: a listener that is not a function is refused with
  // no return value, and the next number, 4, shows the refusal used up no number.
  EXPECT_EQ(s.host.Number("select('#', main:AttachResultListener('WM_NET_RECOVERY', 'not a function'))"), 0);
  EXPECT_EQ(s.host.Number("main:AttachResultListener('WM_NET_RECOVERY', Note('d'))"), 4);
}

TEST(ListenerList, RemovalMatchesNameAndNumber) {
  ScriptedMain s;
  // a is 1 and b is 2; the wrong name or the unknown number 99 must each leave both attached.
  s.host.Run("a = main:AttachResultListener('WM_NET_RECOVERY', Note('a'))\n"
             "b = main:AttachResultListener('WM_NET_RECOVERY', Note('b'))\n"
             "main:RemoveListener('WM_CONNECT_TIMEOUT', a)\n"  // right number, other name
             "main:RemoveListener('WM_NET_RECOVERY', 99)");
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "a b");
  s.host.Run("main:RemoveListener('WM_NET_RECOVERY', a)");
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "b");
  s.Fire("WM_CONNECT_TIMEOUT");
  EXPECT_EQ(s.Log(), "") << "names match exactly";
}

TEST(ListenerList, ChangesMadeDuringADeliveryNeitherSkipNorCrash) {
  ScriptedMain s;
  // a removes itself; b adds "late" only once, guarded by the global added, so later fires do not
  // keep growing the list.
  s.host.Run(
      "a = main:AttachResultListener('WM_NET_RECOVERY', function() log[#log + 1] = 'a'; main:RemoveListener('WM_NET_RECOVERY', a) end)\n"
      "b = main:AttachResultListener('WM_NET_RECOVERY', function()\n"
      "  log[#log + 1] = 'b'\n"
      "  if not added then added = true; main:AttachResultListener('WM_NET_RECOVERY', Note('late')) end\n"
      "end)\n"
      "c = main:AttachResultListener('WM_NET_RECOVERY', Note('c'))");
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "a b c late") << "a removing itself must not make b be skipped; late joins this event";
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "b c late");
  // This listener runs last, after late, and clears the whole list while the event is still being
  // delivered.
  s.host.Run("main:AttachResultListener('WM_NET_RECOVERY', function() log[#log + 1] = 'all'; main:RemoveAllListener() end)");
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "b c late all");
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "");
  EXPECT_TRUE(s.host.errors().empty());
}

// The error is recorded once under the listener context and delivery goes on to the next listener.
TEST(ListenerList, AScriptErrorInOneListenerLeavesTheNext) {
  ScriptedMain s;
  s.host.Run("main:AttachResultListener('WM_NET_RECOVERY', function() error('broken') end)\n"
             "main:AttachResultListener('WM_NET_RECOVERY', Note('next'))");
  s.Fire("WM_NET_RECOVERY");
  EXPECT_EQ(s.Log(), "next");
  ASSERT_EQ(s.host.errors().size(), 1u);
  EXPECT_EQ(s.host.errors()[0].context, "LuaMainDll::LuaListener");
}

TEST(ListenerList, MethodsCalledOnSomethingElseRaiseTheTypeError) {
  ScriptedMain s;
  // The dot form passes a table or a number as the object, so Run reports failure instead of
  // acting on it.
  EXPECT_FALSE(s.host.Run("main.AttachResultListener({}, 'WM_NET_RECOVERY', print)"));
  EXPECT_FALSE(s.host.Run("main.RemoveAllListener(42)"));
}

}  // namespace
