// A main object registered into a Lua host, for script-driven tests that need no window
// or message loop. The host comes up first and goes last.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/main_object/LuaMainDll.h"
#include "app/main_object/MainDll.h"
#include "app/shell/BuildConfig.h"
#include "tests/support/LuaHost.h"

namespace main_object_test {

struct ScriptedMain {
  test_support::LuaHost host;
  BuildConfig directory{141, "3.2", ""};
  MainDll main{directory};
  // prelude: Lua run once the global `main` is set.
  explicit ScriptedMain(const std::string& prelude) {
    RegisterMainDllObj(host.env());
    EXPECT_TRUE(host.Run("main = GetGlobalObject('Orvane.MainDll.Obj')\n" + prelude));
  }
};

}  // namespace main_object_test
