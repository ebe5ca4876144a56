// The file manager's end: it returns once every transfer it made is destroyed and no
// thread of one runs, also when the last thread of a transfer destroys it itself; a
// transfer whose end never comes is logged and left after the bounded wait, a bound in
// real time whatever the manager's clock does with its pauses. A folder's clean-up shuts
// its sends without holding the send map. And what the manager tells its UI of an offline
// file is kept before it is told.
#include "file/FileManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "client/OimLinkRoad.h"
#include "file/RecvFileObj.h"
#include "file/tarnbookDB.h"
#include "platform/message_loop.h"
#include "platform/message_window.h"
#include "tests/file/TransferTestKit.h"
#include "tests/support/FakeFileServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Recorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr std::uint64_t kOfferingUser = 0x100000011ull;
constexpr std::uint64_t kManagersUser = 0x200000022ull;

// The clock of the manager and its transfers, and the gates between a stopped receive's
// last moments and the manager's end. The receive's release delay waits until the manager
// pauses in its wait; the receive's last member holds up its destruction until the
// manager has paused twice since (when its end comes at all).
class EndGates : public TransferClock {
 public:
  explicit EndGates(bool end_comes) : end_comes_(end_comes) {}
  std::uint32_t NowMs() override { return 50000; }
  std::uint64_t NowSeconds() override { return 1700000000; }
  void SleepMs(std::uint32_t ms) override {
    if (ms >= 1000) {  // the release delay of the stopped receive, on its own thread
      recorder_.Change([&] { release_waiting_ = true; });
      recorder_.WaitFor([&] { return release_open_; });
      return;
    }
    // The manager's pause while it waits for its transfers. Where the end comes, the pause
    // lasts as asked, so the transfer's threads move on meanwhile; where it never comes,
    // each pause lasts four times as long as asked, as on a busy machine, and the manager's
    // bound runs out. Only a change wakes the waiters.
    const bool changes = recorder_.Read([&] { return !release_open_ || (end_entered_ && end_comes_ && !end_open_); });
    if (changes) {
      recorder_.Change([&] {
        release_open_ = true;
        if (end_entered_ && end_comes_ && ++pauses_while_held_ >= 2) end_open_ = true;
      });
    }
    asked_ms_.fetch_add(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(end_comes_ ? ms : 4 * ms));
  }
  // What the manager's pauses asked for, added up.
  std::uint32_t asked_ms() const { return asked_ms_.load(); }

  // Run by the transfer's last member while it is destroyed.
  void HoldUpTheEnd() {
    recorder_.Change([&] { end_entered_ = true; });
    recorder_.WaitFor([&] { return end_open_; });
    recorder_.Change([&] { end_done_ = true; });
  }
  void OpenTheEnd() {
    recorder_.Change([&] { end_open_ = true; });
  }
  bool WaitReleaseWaiting() {
    return recorder_.WaitFor([&] { return release_waiting_; });
  }
  bool WaitEndDone() {
    return recorder_.WaitFor([&] { return end_done_; });
  }
  bool EndDone() {
    return recorder_.Read([&] { return end_done_; });
  }

 private:
  const bool end_comes_;
  test_support::Recorder recorder_;
  bool release_waiting_ = false;
  bool release_open_ = false;
  bool end_entered_ = false;
  int pauses_while_held_ = 0;
  bool end_open_ = false;
  bool end_done_ = false;
  std::atomic<std::uint32_t> asked_ms_{0};
};

// Kept only by a listener of the transfer: destroyed with the transfer's last members.
class HoldsUpTheEnd {
 public:
  explicit HoldsUpTheEnd(std::shared_ptr<EndGates> gates) : gates_(std::move(gates)) {}
  ~HoldsUpTheEnd() { gates_->HoldUpTheEnd(); }
  HoldsUpTheEnd(const HoldsUpTheEnd&) = delete;
  HoldsUpTheEnd& operator=(const HoldsUpTheEnd&) = delete;

 private:
  std::shared_ptr<EndGates> gates_;
};

TEST(FileManager, ItsEndWaitsForTransfersThatTheirOwnThreadsDestroy) {
  for (const bool end_comes : {true, false}) {
    SCOPED_TRACE(end_comes ? "the transfer's end comes" : "the transfer's end never comes");
    auto gates = std::make_shared<EndGates>(end_comes);
    FileManagerConfig config;
    config.user_id = kManagersUser;
    config.clock = gates;
    if (!end_comes) config.stop_wait_ms = 200;  // where the end comes, the default only bounds a failure
    auto manager = std::make_unique<FileManager>(config);
    auto recv = manager->MakeRecvObj("12121212-0000-0000-0000-000000000000", "x.txt", 10, kOfferingUser, kModeOnline, false);
    ASSERT_NE(recv, nullptr);
    recv->AddListener("never fired", [held = std::make_shared<HoldsUpTheEnd>(gates)](const std::string&) {});
    // The stop's release thread holds it, waiting; from there on that thread frees it.
    ASSERT_EQ(recv->StopRecv(), 1);
    ASSERT_TRUE(gates->WaitReleaseWaiting());
    recv.reset();

    test_support::LogCapture log(talk_base::LS_WARNING);
    manager.reset();
    EXPECT_EQ(gates->EndDone(), end_comes) << "the manager's end returned while the transfer was being destroyed";
    EXPECT_EQ(log.Contains("transfers still running after"), !end_comes) << log.Text();
    if (!end_comes) {
      EXPECT_LT(gates->asked_ms(), config.stop_wait_ms) << "the bound counted the clock's pauses, not real time";
    }
    gates->OpenTheEnd();
    EXPECT_TRUE(gates->WaitEndDone());
  }
}

// While it lives, every connection opened has the SQL function orvane_test_pause(), which
// runs `pause`; Install puts a call of it before each insert into a file-record table. The
// pause then runs inside the store's call, before the record is written.
class InsertPause {
 public:
  InsertPause() {
    current_.store(this);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Register));
  }
  ~InsertPause() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Register));
    current_.store(nullptr);
  }
  InsertPause(const InsertPause&) = delete;
  InsertPause& operator=(const InsertPause&) = delete;

  static bool Install(const std::string& db_path) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(db_path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, "create trigger test_pause before insert on tb_file begin select orvane_test_pause(); end;",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
  }

  std::function<void()> pause;  // set before the first insert, on the inserting thread

 private:
  static int Register(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(db, "orvane_test_pause", 0, SQLITE_UTF8, nullptr, &Call, nullptr, nullptr);
  }
  static void Call(sqlite3_context* context, int, sqlite3_value**) {
    InsertPause* self = current_.load();
    if (self != nullptr && self->pause) self->pause();
    sqlite3_result_null(context);
  }
  static inline std::atomic<InsertPause*> current_{nullptr};
};

// Destroyed by a thread's loop once it has run all that was posted to it before.
class QueueMark {
 public:
  explicit QueueMark(std::function<void()> reached) : reached_(std::move(reached)) {}
  ~QueueMark() { reached_(); }
  QueueMark(const QueueMark&) = delete;
  QueueMark& operator=(const QueueMark&) = delete;

 private:
  std::function<void()> reached_;
};

// The server stored an offline file for the user: its record is kept and its receive made
// before "onlineOffItem" and "onlineOffReady" are told, so a script that reads the file
// list or asks for the download when they come finds the file. The store pauses inside
// its insert until the UI thread has run what was posted before: an event told ahead of
// the record is heard before the pause ends.
TEST(FileManager, AnOfflineFileIsKeptBeforeItsEventsAreTold) {
  test_support::TempDir box;
  InsertPause insert_pause;  // before the records are opened
  FileRecordLibrary records(box.path());
  ASSERT_EQ(records.SetUserID(kManagersUser), 1);
  ASSERT_TRUE(InsertPause::Install(box.Join("Users/" + std::to_string(kManagersUser) + "/filerecord.db")));
  const std::string guid = "34343434-0000-0000-0000-000000000000";
  std::atomic<bool> stored{false};  // the insert's pause has ended
  test_support::RecordList<std::string> heard;
  FileManagerConfig config;
  config.user_id = kManagersUser;
  config.records = &records;
  file_test::ManagerOnUiThread manager(config, [&](FileManager& ui_manager) {
    for (const std::string name : {"onlineOffItem", "onlineOffReady"}) {
      ui_manager.AttachListener(name, [&heard, &stored, &guid, m = &ui_manager, name](const FileEvent&) {
        if (!stored.load()) {  // the records are not to be read: the insert may hold them
          heard.Add(name + " before its record");
          return;
        }
        std::map<std::string, std::uint32_t> flags;
        m->records().GetFileListFromDB(&flags);
        heard.Add(name + (flags.count(guid) != 0 ? " kept" : " not kept") +
                  (m->FindRecv(guid) != nullptr ? ", receivable" : ", no receive"));
      });
    }
  });
  insert_pause.pause = [&] {
    auto reached = std::make_shared<test_support::RecordList<bool>>();
    platform::DestroyLater(platform::WindowThread(manager->window()),
                           std::make_unique<QueueMark>([reached] { reached->Add(true); }));
    EXPECT_TRUE(reached->WaitCount(1));
    stored.store(true);
  };

  FILE_SEND_FILE_REQ offer;
  offer.sender_id = kOfferingUser;
  offer.receiver_id = kManagersUser;
  offer.kind = kOfferOfflineStored;
  offer.name = u"notes.txt";
  offer.guid = guid;
  offer.size = 100;
  manager->OnOfferFromServer(offer, std::nullopt);
  ASSERT_TRUE(heard.WaitCount(2));
  EXPECT_EQ(heard.Items(), (std::vector<std::string>{"onlineOffItem kept, receivable", "onlineOffReady kept, receivable"}));
}

// The engine's road, logged in, whose first use is held until the test lets it go: the
// transfer that makes it waits there, on whichever thread it runs.
class FirstUseHeldRoad : public OimLinkRoad {
 public:
  bool WithTransferLink(const std::function<void(OimThread&)>&) override {
    bool first = false;
    recorder_.Change([&] { first = !std::exchange(used_, true); });
    if (first) recorder_.WaitFor([&] { return let_go_; });
    return false;  // no link to post to
  }
  int TransferLinkState() override { return 3; }
  bool WaitHeld() {
    return recorder_.WaitFor([&] { return used_; });
  }
  void LetGo() {
    recorder_.Change([&] { let_go_ = true; });
  }

 private:
  test_support::Recorder recorder_;
  bool used_ = false;
  bool let_go_ = false;
};

// A folder's clean-up lets go of the send map before it shuts the folder's sends: the
// shutdown waits for a callback of a send's server link under way (here the offline
// server's confirmation, held in the engine's road), and a look at the map meanwhile
// must not wait with it.
TEST(FileManager, AFolderClearedWhileItsServerCallbackRunsLeavesTheSendMapOpen) {
  test_support::FakeFileServer offline(test_support::FakeFileServer::Role::OfflineFiles);
  test_support::TempDir dir;
  const std::string path = dir.WriteFile("a.bin", "0123456789");
  FirstUseHeldRoad road;
  FileManagerConfig config;
  config.user_id = kOfferingUser;
  config.link = &road;
  config.servers.offline = {test_support::FakeFileServer::Host(), offline.port()};
  config.folder_clear_delay_ms = 0;
  auto manager = std::make_unique<FileManager>(config);
  auto send = manager->MakeSendObj(kManagersUser, "34343434-0000-0000-0000-000000000000", path, 10, false);
  ASSERT_NE(send, nullptr);
  send->set_is_folder(true);  // a cancelled folder is cleared by the manager
  ASSERT_EQ(send->SendOfflineFile(), 1);
  ASSERT_TRUE(road.WaitHeld()) << "the confirmation's callback tells the peer";
  ASSERT_EQ(send->CancelSend(true), 1);
  ASSERT_TRUE(offline.WaitForClosed(0)) << "the clean-up is shutting the send";
  auto count = std::async(std::launch::async, [&] { return manager->TransferCount(); });
  EXPECT_EQ(count.wait_for(test_support::kWaitDeadline), std::future_status::ready)
      << "a look at the send map waited for the shutdown";
  road.LetGo();
  EXPECT_EQ(count.get(), 0u);
  send.reset();
  manager.reset();
}

}  // namespace
