// The voice task on real transfer links (commands relayed between two users through the
// transfer server, its notice about an offline receiver, bodies too short for their
// record), and over a scripted link, a send that fails while the task goes on.
#include "audio/AudioTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "client/OimClientInterface.h"
#include "client/OimThread.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/thread/TaskRunner.h"
#include "tests/support/FakeTransferServer.h"
#include "tests/support/PacketBytes.h"
#include "tests/support/Recorder.h"
#include "tests/support/WaitUntil.h"

namespace {

using test_support::FakeTransferServer;
using test_support::PacketBytes;

// Each id has bits set in both of its 32-bit halves.
constexpr std::uint64_t kAlice = 0x100000001ull;
constexpr std::uint64_t kBob = 0x200000002ull;
constexpr std::uint64_t kCarol = 0x300000003ull;  // never logged in

// What one user's voice task hands on; its factory wires every new task to it.
struct Heard : test_support::Recorder, sigslot::has_slots<sigslot::multi_threaded_local>, OimBridgeTaskFactory {
  // Disconnecting first means no task thread can signal into this recorder while its vectors are
  // being destroyed.
  ~Heard() override { DisconnectAll(); }
  std::vector<std::pair<std::uint64_t, int>> commands;
  std::vector<TRANSFER_NOTICE_ACK> notices;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> failed;

  OimRemoteAssistTask* NewRemoteAssistTask(OimTaskParentInterface*) override { return nullptr; }
  // Connecting all three signals here means every voice task the link's thread creates reports
  // into this one recorder.
  OimAudioTask* NewAudioTask(OimTaskParentInterface* parent) override {
    auto* task = new AudioTask(parent);
    task->SignalPeerCommand.Connect(this, &Heard::OnCommand);
    task->SignalNotice.Connect(this, &Heard::OnNotice);
    task->SignalSendFailed.Connect(this, &Heard::OnFailed);
    return task;
  }
  // The slots run on the link's thread, so each append goes through the Recorder's Change, which
  // is the state the test waits on with WaitFor.
  void OnCommand(const unsigned long long& sender, const int& code) { Change([&] { commands.emplace_back(sender, code); }); }
  void OnNotice(TRANSFER_NOTICE_ACK* n) { Change([&] { notices.push_back(*n); }); }
  void OnFailed(std::uint64_t peer, std::uint32_t code) { Change([&] { failed.emplace_back(peer, code); }); }
};

struct LoginSeen : sigslot::has_slots<sigslot::multi_threaded_local> {
  ~LoginSeen() override { DisconnectAll(); }
  // The link's thread increments this while the test thread polls it, so it is atomic.
  std::atomic<int> logins{0};
  void OnLogin(int) { ++logins; }
};

// One logged-in client per user. The factory and the login slot are attached before Start and
// Login, so neither the first task nor the first login report can be missed.
struct Link {
  Heard heard;
  LoginSeen seen;
  OimThread thread;
  Link(const FakeTransferServer& server, std::uint64_t user) {
    thread.SetBridgeTaskFactory(&heard);
    thread.SignalLoginValue.Connect(&seen, &LoginSeen::OnLogin);
    thread.Start();
    OimLoginSettings settings;
    settings.user_id = user;
    settings.auth_text = talk_base::Md5Hex("secret");
    settings.server = talk_base::SocketAddress("127.0.0.1", server.port());
    thread.Login(settings);
  }
  // This is true once any login value has arrived; the value itself is not checked.
  bool WaitLoggedIn() {
    return test_support::WaitUntil([&] { return seen.logins.load() > 0; }, test_support::PollStep());
  }
};

TEST(AudioTask, CommandsReachThePeerAndAnOfflineReceiverComesBackAsANotice) {
  FakeTransferServer server;
  server.RelayCommand(AudioTask::kVoiceCommand, 28, false, true);
  Link alice(server, kAlice), bob(server, kBob);
  ASSERT_TRUE(alice.WaitLoggedIn());
  ASSERT_TRUE(bob.WaitLoggedIn());

  alice.thread.PostAudioNote(kBob, 1);
  ASSERT_TRUE(bob.heard.WaitFor([&] { return !bob.heard.commands.empty(); }));
  EXPECT_EQ(bob.heard.commands[0], std::make_pair(kAlice, 1));
  // The relayed frame is 40 bytes: a 20-byte header, then the sender's 8 bytes at 20, the
  // receiver's 8 at 28 and the 4-byte code at 36 (36 + 4 = 40).
  const auto sent = server.server().WaitForPacket(AudioTask::kVoiceCommand);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->total_length, 40u);
  EXPECT_EQ(sent->U64At(20), kAlice);
  EXPECT_EQ(sent->U64At(28), kBob);
  EXPECT_EQ(sent->U32At(36), 1u);

  // Carol has no connection, so instead of relaying, the server answers Alice with a notice naming
  // Carol as receiver.
  alice.thread.PostAudioNote(kCarol, 0);
  ASSERT_TRUE(alice.heard.WaitFor([&] { return !alice.heard.notices.empty(); }));
  EXPECT_EQ(alice.heard.notices[0].command, AudioTask::kVoiceCommand);
  EXPECT_EQ(alice.heard.notices[0].type, 2u);
  EXPECT_EQ(alice.heard.notices[0].receiver, kCarol);
}

TEST(AudioTask, BodiesTooShortAndOtherCommandsNoticesAreNotReadAsOurs) {
  FakeTransferServer server;
  Link bob(server, kBob);
  ASSERT_TRUE(bob.WaitLoggedIn());
  // Frames are written straight onto Bob's connection, bypassing any relay.
  const int to = server.ConnectionOf(kBob);
  auto& s = server.server();
  // This body is 16 bytes, two ids with no code; the next two notices are about another command,
  // and one is missing its receiver.
  s.SendFrame(AudioTask::kVoiceCommand, PacketBytes().U64(kAlice).U64(kBob).Take(), 0, to);  // no code
  s.SendFrame(AudioTask::kTransferNotice, PacketBytes().U32(2003010).U32(2).U64(kAlice).Take(), 0, to);
  s.SendFrame(AudioTask::kTransferNotice, PacketBytes().U32(AudioTask::kVoiceCommand).U32(2).Take(), 0, to);
  s.SendFrame(AudioTask::kVoiceCommand, PacketBytes().U64(kAlice).U64(kBob).U32(6).Take(), 0, to);
  s.SendFrame(AudioTask::kTransferNotice, PacketBytes().U32(AudioTask::kVoiceCommand).U32(2).U64(kAlice).Take(), 0, to);
  // The last frame is the only readable notice. Frames on one connection are handled in order, so
  // once it arrives every earlier frame has been dealt with.
  ASSERT_TRUE(bob.heard.WaitFor([&] { return !bob.heard.notices.empty(); }));
  // Only the whole records came through, in order.
  EXPECT_EQ(bob.heard.commands, (std::vector<std::pair<std::uint64_t, int>>{{kAlice, 6}}));
  ASSERT_EQ(bob.heard.notices.size(), 1u);
  EXPECT_EQ(bob.heard.notices[0].receiver, kAlice);
}

// A link whose sends fail or go as the test says: what the task sees of its client.
class ScriptedClient : public OimTaskParentInterface, public OimClientInterface {
 public:
  explicit ScriptedClient(talk_base::TaskParent* parent) : OimTaskParentInterface(parent) {}
  OimClientInterface* GetClient() override { return this; }
  // The state always reads open, so the task never holds back a send for the link's state.
  int GetState() override { return OimEngine::STATE_OPEN; }
  const std::uint64_t& GetUser() override { return user_; }
  std::uint32_t NextSequence() override { return ++sequence_; }
  // Each send takes the front scripted result, or 0 once the list is empty. Only sends that return
  // 0 are kept. With {RETURN_BAD_STATE, 0}, the first send fails unrecorded and the second is
  // stored.
  int SendPacket(const Packet* packet) override {
    const int result = results.empty() ? 0 : results.front();
    if (!results.empty()) results.erase(results.begin());
    if (result == 0) sent.push_back(*packet);
    return result;
  }
  int AddOimTask(OimTask*, int) override { return 0; }
  int RemoveOimTask(OimTask*) override { return 0; }
  std::vector<int> results;  // one per send, then 0
  std::vector<Packet> sent;

 protected:
  // A blocked start leaves the client itself idle when the runner runs.
  int ProcessStart() override { return STATE_BLOCKED; }

 private:
  std::uint64_t user_ = kAlice;
  std::uint32_t sequence_ = 0;
};

struct Runner : talk_base::TaskRunner {
  // Nothing wakes on its own, so tasks only run inside the test's RunTasks calls, and sends happen
  // at points the test chooses.
  void WakeTasks() override {}
};

TEST(AudioTask, AFailedSendIsReportedAndTheTaskTakesTheNextCommand) {
  Runner runner;
  auto* client = new ScriptedClient(&runner);
  client->Start();
  Heard heard;
  OimAudioTask* task = heard.NewAudioTask(client);
  task->Start();
  // The script is set before any command is queued, so the first send the task makes gets the
  // failure.
  client->results = {OimEngine::RETURN_BAD_STATE, 0};
  // Both commands are queued before a single run. The failed one (Bob, 4) must be reported without
  // stopping Carol's from going out.
  task->SendCommand(kBob, 4);
  task->SendCommand(kCarol, 5);
  runner.RunTasks();
  EXPECT_EQ(heard.failed, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{kBob, 4}}));
  ASSERT_EQ(client->sent.size(), 1u);
  EXPECT_EQ(client->sent[0].command, AudioTask::kVoiceCommand);
  // The receiver sits at body offset 8, after the sender's 8 bytes; that is packet offset 28 less
  // the 20-byte header.
  EXPECT_EQ(test_support::LoadU64(client->sent[0].body(), 8), kCarol);
  task->SendCommand(kBob, 6);  // and still later ones
  runner.RunTasks();
  EXPECT_EQ(client->sent.size(), 2u);
}

}  // namespace
