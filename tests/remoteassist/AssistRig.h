// A controller with a host of the test's own: the link posts and the UI events are
// recorded, the UI thread is a thread of the test, and the assistance program is the
// fake one copied into a temp folder under the program's file name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remoteassist/OrvaneRemoteAssist.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/TempDir.h"

namespace assist_test {

inline constexpr std::uint64_t kSelf = 0x0000000300000007ull;
inline constexpr std::uint64_t kPeer = 0x0000000280000001ull;  // past 2^31
inline constexpr std::uint64_t kStranger = 555;
inline constexpr std::uint64_t kBlocked = 666;
inline constexpr std::uint64_t kFriend = 777;

// Copies the fake program to <dir>/Palvero (the copy is what the scan finds).
std::string InstallFakeProgram(const std::string& dir);

// Lines of the fake program's record file; waits until one starts with `prefix`.
bool WaitForRecord(const std::string& record_file, const std::string& prefix);
std::vector<std::string> RecordLines(const std::string& record_file);

class Rig {
 public:
  // connect: whether the fake program reports its side connected after the start.
  // ui: the thread that gets the UI events (null: a thread of the rig's own).
  explicit Rig(bool connect = false, int connect_timeout_ms = 600000, talk_base::Thread* ui = nullptr);
  ~Rig();

  OrvaneRemoteAssist& assist() { return *assist_; }
  // Runs what the controller thread, then the UI thread, had queued (a UI thread of the
  // rig's own).
  void Flush();
  std::vector<std::string> TakeSent();
  std::vector<std::string> TakeEvents();
  void SetLinkState(int state);
  // Waits until the controller's state is `state`.
  bool WaitState(int state);
  // Registers the recording listeners again (a disconnect drops them).
  void Listen();

  const std::string& program() const { return program_; }
  const std::string& record() const { return record_; }

 private:
  test_support::ScopedRuntimeDir runtime_;
  test_support::TempDir dir_;
  std::string program_;
  std::string record_;
  talk_base::Thread own_ui_;
  talk_base::Thread* ui_;
  std::mutex mutex_;
  int link_state_ = 3;
  std::vector<std::string> sent_;
  std::vector<std::string> events_;
  std::unique_ptr<OrvaneRemoteAssist> assist_;
};

}  // namespace assist_test
