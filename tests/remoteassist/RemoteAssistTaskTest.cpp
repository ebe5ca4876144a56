/*
 * Runs a RemoteAssistTask on a fake client whose engine is logged in and writes its frames into
 * memory instead of a socket. The runner never wakes itself, so queued sends leave only when a
 * test calls RunTasks. Frames fed to the engine reach the task through the handler the task
 * registers, and the task's four signals are recorded as text lines. The tests check the exact
 * frames for a request and an answer, that only whole incoming bodies are acted on, and that a
 * failed send is reported without blocking later ones.
 */
#include "remoteassist/RemoteAssistTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/OimClientInterface.h"
#include "client/OimEngineImpl.h"
#include "talk_base/thread/TaskRunner.h"
#include "tests/support/PacketBytes.h"

namespace {

using test_support::LoadU32;
using test_support::PacketBytes;
using test_support::ServiceFrame;

constexpr std::uint64_t kSelf = 0x1122334455667788ull;
// Its decimal form, 10737418241, is what the expected lines contain.
constexpr std::uint64_t kPeer = 0x0000000280000001ull;  // past 2^31: a 64-bit id all the way

struct Runner : talk_base::TaskRunner {
  // Empty on purpose: nothing runs until the test calls RunTasks.
  void WakeTasks() override {}
};

struct Output : OimOutputHandler {
  std::vector<std::uint8_t> bytes;
  // Keeps every byte the engine writes, in order, so frames can be compared by offset; it always
  // reports 0.
  int WriteOutput(const std::uint8_t* b, std::size_t n) override {
    bytes.insert(bytes.end(), b, b + n);
    return 0;
  }
  void CloseConnection() override {}
};

// What the task sees of a link: an open engine without a socket whose sends can be
// made to fail.
class FakeClient : public OimTaskParentInterface, public OimClientInterface {
 public:
  // Sets the output, user, connect and login-done on the engine before any task is added, so
  // GetState reports a logged-in link and sends end up in output.
  explicit FakeClient(talk_base::TaskParent* parent) : OimTaskParentInterface(parent) {
    engine.SetOutputHandler(&output);
    engine.SetUser(kSelf);
    engine.Connect();
    engine.LoginDone(kSelf);
  }
  OimClientInterface* GetClient() override { return this; }
  int GetState() override { return engine.GetState(); }
  const std::uint64_t& GetUser() override { return engine.GetUser(); }
  std::uint32_t NextSequence() override { return engine.NextSequence(); }
  // While fail_sends is set, a send returns 1 without reaching the engine, so output gets nothing
  // from it.
  int SendPacket(const Packet* packet) override { return fail_sends ? 1 : engine.SendPacket(packet); }
  // Tasks register as engine packet handlers, which is how frames given to Feed reach the task.
  int AddOimTask(OimTask* task, int level) override { return engine.AddPacketHandler(task, level); }
  int RemoveOimTask(OimTask* task) override { return engine.RemovePacketHandler(task); }
  void Feed(const std::vector<std::uint8_t>& frame) { engine.HandleInput(frame.data(), frame.size()); }

  bool fail_sends = false;
  Output output;
  OimEngineImpl engine;

 protected:
  // Returns STATE_BLOCKED, so the client task itself sits idle in the runner.
  int ProcessStart() override { return STATE_BLOCKED; }
};

struct Heard : sigslot::has_slots<sigslot::multi_threaded_local> {
  std::vector<std::string> lines;
  void OnRequest(const std::uint64_t& peer) { lines.push_back("request " + std::to_string(peer)); }
  void OnReply(const std::uint64_t& peer, const int& code) {
    lines.push_back("reply " + std::to_string(peer) + " " + std::to_string(code));
  }
  void OnNotice(const TransferNotice& n) {
    lines.push_back("notice " + std::to_string(n.command) + " " + std::to_string(n.type) + " " + std::to_string(n.receiver));
  }
  void OnFailed(std::uint32_t command, std::uint64_t peer, std::uint32_t code) {
    lines.push_back("failed " + std::to_string(command) + " " + std::to_string(peer) + " " + std::to_string(code));
  }
};

struct TaskOnLink {
  Runner runner;
  FakeClient* client;
  RemoteAssistTask* task;
  Heard heard;
  TaskOnLink() {
    // The client is started before the task is made with it as parent; the task's signals are
    // connected right after it starts.
    client = new FakeClient(&runner);  // the runner deletes both
    client->Start();
    task = new RemoteAssistTask(client);
    task->Start();
    task->SignalRequest.Connect(&heard, &Heard::OnRequest);
    task->SignalReply.Connect(&heard, &Heard::OnReply);
    task->SignalNotice.Connect(&heard, &Heard::OnNotice);
    task->SignalSendFailed.Connect(&heard, &Heard::OnFailed);
  }
};

// A request frame is 92 bytes: a 20-byte header with the command at offset 0 and the total length
// at offset 4, then a 72-byte body of 8+8+56. An answer frame is 96 bytes, with 4 more for the
// code. The second frame starts at 92 and its body at 112.
TEST(RemoteAssistTask, WritesTheRequestAndTheAnswerWithZeroPadding) {
  TaskOnLink t;
  t.task->SendAssistApply(kPeer);
  t.task->SendAssistReply(kPeer, 4);
  t.runner.RunTasks();
  const std::vector<std::uint8_t> apply_body = PacketBytes().U64(kSelf).U64(kPeer).Zeros(56).Take();
  const std::vector<std::uint8_t> reply_body = PacketBytes().U64(kSelf).U64(kPeer).U32(4).Zeros(56).Take();
  const std::vector<std::uint8_t>& out = t.client->output.bytes;
  // 92 + 96 = 188 means nothing but the two frames was written.
  ASSERT_EQ(out.size(), 92u + 96u);
  EXPECT_EQ(LoadU32(out, 0), 2007010u);
  EXPECT_EQ(LoadU32(out, 4), 92u);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 20, out.begin() + 92), apply_body);
  EXPECT_EQ(LoadU32(out, 92), 2007020u);
  EXPECT_EQ(LoadU32(out, 96), 96u);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 112, out.end()), reply_body);
}

// A request needs a 72-byte body and an answer needs 76. One byte short, or an answer without its
// code, produces nothing. A notice is acted on only when its command field is 2007010 and its 16
// bytes are all there; a notice about 2008000 is left for other handlers.
TEST(RemoteAssistTask, TakesWholeBodiesOnlyAndLeavesOtherNoticesToOtherTasks) {
  TaskOnLink t;
  struct Case {
    const char* what;
    std::uint32_t command;
    std::vector<std::uint8_t> body;
    const char* heard;  // empty: nothing
  };
  const Case cases[] = {
      {"request", 2007010, PacketBytes().U64(kPeer).U64(7).Zeros(56).Take(), "request 10737418241"},
      {"request one byte short", 2007010, PacketBytes().U64(kPeer).U64(7).Zeros(55).Take(), ""},
      {"answer", 2007020, PacketBytes().U64(kPeer).U64(7).U32(0).Zeros(56).Take(), "reply 10737418241 0"},
      {"answer without its code", 2007020, PacketBytes().U64(kPeer).U64(7).Take(), ""},
      {"notice about a request", 2010010, PacketBytes().U32(2007010).U32(2).U64(kPeer).Take(),
       "notice 2007010 2 10737418241"},
      {"notice about a voice command", 2010010, PacketBytes().U32(2008000).U32(2).U64(kPeer).Take(), ""},
      {"notice cut short", 2010010, PacketBytes().U32(2007010).U32(2).Take(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same task serves every case, so the lines are cleared first.
    t.heard.lines.clear();
    t.client->Feed(ServiceFrame(c.command, c.body));
    // An empty expected line means no signal at all.
    if (c.heard[0] == '\0') {
      EXPECT_TRUE(t.heard.lines.empty());
    } else {
      EXPECT_EQ(t.heard.lines, std::vector<std::string>{c.heard});
    }
  }
}

// The failed answer is reported with its command, peer and code. The next request then writes
// exactly one 92-byte frame, which shows the failed answer left no bytes behind.
TEST(RemoteAssistTask, AFailedSendIsReportedAndTheNextCommandStillGoesOut) {
  TaskOnLink t;
  t.client->fail_sends = true;
  t.task->SendAssistReply(kPeer, 2);
  t.runner.RunTasks();
  EXPECT_EQ(t.heard.lines, std::vector<std::string>{"failed 2007020 10737418241 2"});
  t.client->fail_sends = false;
  t.task->SendAssistApply(kPeer);
  t.runner.RunTasks();
  ASSERT_EQ(t.client->output.bytes.size(), 92u);
  EXPECT_EQ(LoadU32(t.client->output.bytes, 0), 2007010u);
}

}  // namespace
