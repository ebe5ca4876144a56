// The five servers of one login on loopback: main, group, enterprise and discussion
// servers answering their logins (and re-logins) as the real ones do, and the transfer
// server; plus a client started against them whose loop ends on a chosen event.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/main_object/ClientOptions.h"
#include "app/main_object/MainDll.h"
#include "app/main_object/OvLogin.h"
#include "app/main_object/UiEvent.h"
#include "platform/message_loop.h"
#include "tests/rig/StartedClient.h"
#include "tests/support/FakeServiceServer.h"
#include "tests/support/FakeTransferServer.h"
#include "tests/support/Recorder.h"

namespace test_rig {

using test_support::FakeServiceServer;
using test_support::FakeTransferServer;
using test_support::ServicePacket;

struct FiveServers {
  FiveServers();
  // Every entry the client reads: 1 to 5 at these servers, 6 to 27 at a port where
  // nothing listens (23 an https address there); dead_entry (when not 0) points
  // where nothing listens too. `extra` sets or replaces entries (a test's own fakes).
  std::string Directory(int dead_entry = 0, const std::map<int, DirectoryEntry>& extra = {}) const;
  // The group and discussion servers pass each text piece on to every other client
  // connected to them, as the real ones pass it to the other members; the sender gets
  // nothing back.
  void RelayRoomTexts();

  FakeServiceServer main;
  FakeTransferServer transfer;
  FakeServiceServer group;
  FakeServiceServer enterprise;
  FakeServiceServer discuss;
  std::uint16_t dead_port = 0;  // a port where nothing listens
};

// Quick waits for the tests, and a network that is always there.
ClientOptions FastOptions();

// Every event of the main object's and the login manager's lists as "name/sub-name",
// the login manager's starting with "login:". Ends the UI loop when the wanted line
// arrives, or when the run's deadline passes.
class EventLog {
 public:
  explicit EventLog(MainDll& main);
  ~EventLog();
  // Arms the stop (at the count-th line starting with this; none for an empty line) and
  // the deadline of this run of the loop; UI thread.
  void StopAt(std::string line, int count = 1);
  std::vector<std::string> Lines();
  bool Saw(const std::string& line);
  void Watch(const char* name, bool login_list);

 private:
  static void Record(void* context, int reference, const UiEvent* event);
  void Deadline();

  static constexpr std::chrono::steady_clock::time_point kUnarmed = std::chrono::steady_clock::time_point::max();

  MainDll& main_;
  test_support::Recorder recorder_;  // the fields below up to deadline_at_
  std::vector<std::string> lines_;
  std::string stop_at_;
  int stop_count_ = 0;
  bool done_ = false;
  platform::MessageThreadId ui_ = platform::kNoMessageThread;
  std::chrono::steady_clock::time_point deadline_at_ = kUnarmed;  // the armed run's
  std::thread deadline_;  // runs from the first StopAt until the log ends
};

}  // namespace test_rig
