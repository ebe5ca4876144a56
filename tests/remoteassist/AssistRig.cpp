/*
 * Builds the controller the remote-assist tests drive. It copies the fake assistance program into
 * a temp folder and sets the environment the fake program reads. It then builds a host whose link
 * posts are appended to `sent_` and whose UI events, through `Listen`, are appended to `events_`,
 * both under `mutex_`. `Flush` and `WaitState` let a test sync with the controller's thread and
 * the UI thread before it takes what was recorded.
 */
#include "tests/remoteassist/AssistRig.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "talk_base/thread/MessageHandler.h"
#include "tests/support/WaitUntil.h"

namespace assist_test {

namespace {

// Passed along behind whatever the controller's queue, then the UI's, holds.
struct Marker : talk_base::MessageHandler {
  // Must be set before the marker is posted; message 1 reposts to it.
  talk_base::Thread* ui = nullptr;
  std::atomic<bool> arrived{false};
  // Id 1 runs on the controller's thread after everything queued there before it, then goes to the
  // back of the UI queue as id 2, so `arrived` means both queues were drained up to the marker.
  void OnMessage(talk_base::Message* msg) override {
    if (msg->id == 1) {
      ui->Post(this, 2);
    } else {
      arrived.store(true);
    }
  }
};

}  // namespace

std::string InstallFakeProgram(const std::string& dir) {
  const std::string path = dir + "/Palvero";
  // Returns an empty path when the copy fails, for example when the target already exists.
  if (!platform::CopyFileNoReplace(ORVANE_FAKE_ASSIST, path).ok()) return std::string();
  return path;
}

std::vector<std::string> RecordLines(const std::string& record_file) {
  std::ifstream in(record_file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Rereads the whole file on each poll and matches only at the start of a line; returns false if
// the deadline passes first.
bool WaitForRecord(const std::string& record_file, const std::string& prefix) {
  return test_support::WaitUntil(
      [&] {
        for (const std::string& line : RecordLines(record_file)) {
          if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
      },
      test_support::PollStep());
}

Rig::Rig(bool connect, int connect_timeout_ms, talk_base::Thread* ui) : ui_(ui != nullptr ? ui : &own_ui_) {
  program_ = InstallFakeProgram(dir_.path());
  record_ = dir_.Join("record.txt");
  // Set in this process, so a fake program the controller starts later inherits them; they are
  // process-wide, so the latest Rig's values apply.
  setenv("ORVANE_FAKE_ASSIST_RECORD", record_.c_str(), 1);
  setenv("ORVANE_FAKE_ASSIST_CONNECT", connect ? "1" : "0", 1);
  // Only the rig's own thread is started here; a thread passed in is run by the test.
  if (ui_ == &own_ui_) own_ui_.Start();
  RemoteAssistHost host;
  host.own_user_id = [] { return kSelf; };
  // Starts at 3 and changes only through `SetLinkState`.
  host.link_state = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_state_;
  };
  // Always reports the post as accepted and records it as "apply <peer>".
  host.post_apply = [this](std::uint64_t peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back("apply " + std::to_string(peer));
    return true;
  };
  host.post_reply = [this](std::uint64_t peer, std::uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back("reply " + std::to_string(peer) + " " + std::to_string(code));
    return true;
  };
  host.is_blacklisted = [](std::uint64_t peer) { return peer == kBlocked; };
  host.friend_name = [](std::uint64_t peer) -> std::optional<std::string> {
    // The quotes and semicolon test that the name reaches the program as one argument.
    if (peer == kFriend) return std::string("Ann \"the\" helper; rm -rf");
    return std::nullopt;
  };
  host.is_customer_service = nullptr;
  host.assist_server_address = [] { return std::string("assist.test::19999"); };
  host.peer_logged_in_here = [](std::uint64_t) { return false; };
  host.ui_thread = [this] { return ui_; };
  host.program_path = program_;
  host.pipe_connect_delay_ms = 10;
  host.connect_timeout_ms = connect_timeout_ms;
  // The fake program always answers who holds it; the deadline only bounds a failure.
  host.occupant_deadline_ms = static_cast<int>(test_support::kWaitDeadline.count());
  assist_ = std::make_unique<OrvaneRemoteAssist>(std::move(host));
  // Listeners are added only when the rig owns the UI thread.
  if (ui == nullptr) Listen();  // a UI thread of the test's registers listeners of its own
}

Rig::~Rig() {
  // Reset before the UI thread stops, so the controller is gone while the thread it posts to still
  // runs.
  assist_.reset();  // ends its program and threads
  own_ui_.Stop();
}

void Rig::Listen() {
  for (const char* name : {"OnAssistIncoming", "OnAssistConnect", "OnAssistDisconnect", "OnAssistError"}) {
    assist_->AddListener({name, [this](const AssistEvent& e) {
                            std::lock_guard<std::mutex> lock(mutex_);
                            // For example "OnAssistConnect:0", or "OnAssistError:" followed by the
                            // text.
                            events_.push_back(e.name + (e.has_text ? ":" + e.text : ":" + std::to_string(e.number)));
                          },
                          nullptr});
  }
}

void Rig::Flush() {
  // Posted, not sent: a send would overtake what is queued.
  Marker marker;
  marker.ui = ui_;
  assist_->Post(&marker, 1);
  test_support::WaitUntil([&] { return marker.arrived.load(); }, test_support::PollStep());
}

std::vector<std::string> Rig::TakeSent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(sent_);
}

std::vector<std::string> Rig::TakeEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::move(events_);
}

void Rig::SetLinkState(int state) {
  std::lock_guard<std::mutex> lock(mutex_);
  link_state_ = state;
}

bool Rig::WaitState(int state) {
  // Returns false if the state is not reached before the deadline.
  return test_support::WaitUntil([&] { return assist_->snapshot().state == state; }, test_support::PollStep());
}

}  // namespace assist_test
