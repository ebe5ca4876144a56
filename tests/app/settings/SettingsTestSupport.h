// What the settings and tray tests share: a settings object over a temp install tree,
// and a message pump with a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/settings/XSettings.h"
#include "platform/message_loop.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace settings_test {

inline constexpr std::int64_t kUser = 10001;

// <dir>/bin/orvane is the program, <dir>/ the data root, with the global folder and the
// user's folder made (the main object makes them in the client).
inline std::unique_ptr<XSettings> MakeSettings(const test_support::TempDir& dir) {
  dir.WriteFile("Users/All Users/.keep", "");
  dir.WriteFile("Users/" + std::to_string(kUser) + "/.keep", "");
  return std::make_unique<XSettings>(
      XSettingsOptions{dir.path() + "/", dir.Join("autostart"), dir.Join("bin/orvane"), dir.path() + "/Documents/"});
}

inline std::string UserFile(const test_support::TempDir& dir) {
  return dir.Join("Users/" + std::to_string(kUser) + "/settings.xml");
}

// Runs the calling thread's messages until pred holds or 5 s pass.
inline bool PumpUntil(const std::function<bool()>& pred) {
  return test_support::WaitUntil(pred, test_support::WindowLoopStep(-1), std::chrono::seconds(5));
}

}  // namespace settings_test
