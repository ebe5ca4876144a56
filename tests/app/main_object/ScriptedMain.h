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
  BuildConfig directory;
  MainDll main{directory};
  // prelude: Lua run once the global `main` is set; directory_xml: the servers a login
  // of `main` reaches (none when empty).
  explicit ScriptedMain(const std::string& prelude, const std::string& directory_xml = "")
      : directory(141, "3.2", directory_xml) {
    RegisterMainDllObj(host.env());
    EXPECT_TRUE(host.Run("main = GetGlobalObject('Orvane.MainDll.Obj')\n" + prelude));
  }
};

}  // namespace main_object_test
