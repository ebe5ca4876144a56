/*
 * Runs OimTask and TextChatReceiveTask under FakeClient, a task parent that is also a client over
 * an open OimEngineImpl whose output is collected in memory. A bare TaskRunner with no wake-up
 * leaves each RunTasks call to the test. Tests check that queued packets go out in order and what
 * a stopped task may still do. They also check that text pieces are reassembled whatever their
 * order, and the limits on pieces and on how many messages are kept while assembling.
 */
#include "client/OimTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/OimClientInterface.h"
#include "client/OimEngineImpl.h"
#include "client/TextChatReceiveTask.h"
#include "client/text_piece.h"
#include "talk_base/thread/TaskRunner.h"
#include "tests/support/PacketBytes.h"

namespace {

using test_support::LoadU32;
using test_support::ServiceFrame;

struct Runner : talk_base::TaskRunner {
  // Nothing is scheduled on a wake; tests run tasks by calling RunTasks.
  void WakeTasks() override {}
};

struct Output : OimOutputHandler {
  std::vector<std::uint8_t> bytes;
  int WriteOutput(const std::uint8_t* b, std::size_t n) override {
    bytes.insert(bytes.end(), b, b + n);
    return 0;
  }
  // Every write is appended to one buffer, so frames can be read at fixed offsets.
  void CloseConnection() override {}
};

// A client over an open engine, with no socket: what the tasks see of the link.
class FakeClient : public OimTaskParentInterface, public OimClientInterface {
 public:
  // Connect and LoginDone without a login task leave the engine open before any task is added.
  explicit FakeClient(talk_base::TaskParent* parent) : OimTaskParentInterface(parent) {
    engine.SetOutputHandler(&output);
    engine.SetUser(42);
    engine.Connect();
    engine.LoginDone(42);
  }
  OimClientInterface* GetClient() override { return this; }
  int GetState() override { return engine.GetState(); }
  const std::uint64_t& GetUser() override { return engine.GetUser(); }
  std::uint32_t NextSequence() override { return engine.NextSequence(); }
  int SendPacket(const Packet* packet) override { return engine.SendPacket(packet); }
  int AddOimTask(OimTask* task, int level) override { return engine.AddPacketHandler(task, level); }
  int RemoveOimTask(OimTask* task) override { return engine.RemovePacketHandler(task); }
  void Feed(const std::vector<std::uint8_t>& frame) { engine.HandleInput(frame.data(), frame.size()); }

  Output output;
  OimEngineImpl engine;

 protected:
  // The client stays blocked for good; it only parents tasks and forwards to the engine.
  int ProcessStart() override { return STATE_BLOCKED; }
};

// Sends whatever is queued, in order; accepts command 77.
class QueueTask : public OimTask {
 public:
  explicit QueueTask(OimTaskParentInterface* parent) : OimTask(parent, 4) {}
  // Accepts only command 77. The ++ inside the condition runs only when the command matches, so
  // accepted counts exactly the 77s received.
  bool HandlePacket(Packet* packet) override { return packet->command == 77 && ++accepted > 0; }
  int accepted = 0;

 protected:
  // Sends one queued packet per step and returns STATE_START so the next step takes the next
  // packet. An empty queue blocks the task, and a failed send ends it in STATE_ERROR.
  int ProcessStart() override {
    Packet* p = NextPacket();
    if (p == nullptr) return STATE_BLOCKED;
    return SendPacket(p) == 0 ? STATE_START : STATE_ERROR;
  }
};

TEST(OimTask, QueuedPacketsLeaveInOrderAndAStoppedTaskNeitherSendsNorReceives) {
  Runner runner;
  auto* client = new FakeClient(&runner);
  client->Start();
  auto* task = new QueueTask(client);
  task->Start();
  // One RunTasks call writes all three, each a bare 20-byte header, so the commands sit at offsets
  // 0, 20 and 40 and the total is 60.
  for (std::uint32_t command : {1u, 2u, 3u}) task->QueuePacket(std::make_unique<Packet>(command, nullptr, 0));
  runner.RunTasks();
  ASSERT_EQ(client->output.bytes.size(), 60u);  // three bare headers
  EXPECT_EQ(LoadU32(client->output.bytes, 0), 1u);
  EXPECT_EQ(LoadU32(client->output.bytes, 20), 2u);
  EXPECT_EQ(LoadU32(client->output.bytes, 40), 3u);
  EXPECT_EQ(task->NextPacket(), nullptr);

  client->Feed(ServiceFrame(77, {}));
  EXPECT_EQ(task->accepted, 1);
  task->QueuePacket(std::make_unique<Packet>(9, nullptr, 0));
  // Abort frees the packet still queued without sending it. After that, SendPacket is refused and
  // command 77 no longer reaches this task's handler.
  task->Abort();
  EXPECT_TRUE(task->stopped());
  EXPECT_EQ(task->queued_count(), 0u);  // freed, not sent
  const Packet late(5, nullptr, 0);
  EXPECT_EQ(task->SendPacket(&late), OimEngine::RETURN_BAD_STATE);
  client->Feed(ServiceFrame(77, {}));
  EXPECT_EQ(task->accepted, 1);
  runner.RunTasks();  // deletes the aborted task
  client->Feed(ServiceFrame(77, {}));  // offered to no one, and nothing breaks
  EXPECT_EQ(client->output.bytes.size(), 60u);
}

// Builds one 2003010 frame whose word packs the message id, the message's last index and this
// piece's index. The sender defaults to 9.
std::vector<std::uint8_t> Piece(std::uint32_t id, std::uint32_t last, std::uint32_t index, const std::string& text,
                                std::uint64_t sender = 9) {
  text_piece::TextPiece piece{sender, 1, 2, 1, text_piece::MakeWord(id, last, index), text};
  return ServiceFrame(2003010, text_piece::BuildBody(piece));
}

struct Assembly : sigslot::has_slots<> {
  Runner runner;
  FakeClient* client;
  TextChatReceiveTask* task;
  // The clock handed to TextChatReceiveTask; tests move it forward to age assemblies.
  std::uint32_t now_ms = 1000;
  std::vector<std::string> texts;
  Assembly() {
    client = new FakeClient(&runner);
    client->Start();
    task = new TextChatReceiveTask(client, [this] { return now_ms; });
    task->Start();
    task->SignalTextMessage.Connect(this, &Assembly::OnText);
  }
  void OnText(const lua::OrvaneChatTextMsg* m) { texts.push_back(m->text); }
};

// Message 1 has pieces 0 to 2 and message 2 has pieces 0 and 1, fed interleaved and out of order.
// Message 2 is complete first, at its index 0, so a + "second" is reported before message 1. Index
// 0 of message 1 arrives twice, and the later b is the one kept.
TEST(TextChatReceiveTask, PutsPiecesTogetherInAnyOrder) {
  const std::string a(512, 'a'), b(512, 'b');
  Assembly t;
  t.client->Feed(Piece(1, 2, 2, "tail"));
  t.client->Feed(Piece(2, 1, 1, "second"));  // another message, interleaved
  t.client->Feed(Piece(1, 2, 0, a));
  t.client->Feed(Piece(1, 2, 0, b));          // a repeated index changes nothing that matters
  t.client->Feed(Piece(2, 1, 0, a));
  t.client->Feed(Piece(1, 2, 1, b));
  EXPECT_EQ(t.texts, (std::vector<std::string>{a + "second", b + b + "tail"}));
  EXPECT_EQ(t.task->assembling_count(), 0u);

  std::string all;
  for (std::uint32_t i = 0; i < 16; ++i) all += std::string(512, static_cast<char>('A' + i));
  // Message 3, with last index 15, is fed from 15 down to 0 in 512-byte pieces. It must come back
  // as the whole 8192-byte text.
  for (std::uint32_t i = 16; i-- > 0;) t.client->Feed(Piece(3, 15, i, all.substr(i * 512, 512)));
  ASSERT_EQ(t.texts.size(), 3u);
  EXPECT_EQ(t.texts[2], all);
}

// Index 5 of a message whose last index is 1 starts no assembly. A later piece claiming last index
// 3 for message 1 is refused, so message 1 stays the only assembly.
TEST(TextChatReceiveTask, RefusesPiecesOutsideTheirMessageAndGivesUpOnStaleOnes) {
  Assembly t;
  t.client->Feed(Piece(1, 1, 5, "beyond the last index"));
  EXPECT_EQ(t.task->assembling_count(), 0u);
  t.client->Feed(Piece(1, 1, 0, std::string(512, 'x')));
  t.client->Feed(Piece(1, 3, 3, "claims another count"));  // slot past this message's end
  EXPECT_EQ(t.task->assembling_count(), 1u);
  // Short pieces (shorter than 512 before the end) never write outside the text.
  t.client->Feed(Piece(4, 2, 2, "c"));
  t.client->Feed(Piece(4, 2, 0, "a"));
  t.client->Feed(Piece(4, 2, 1, "b"));
  EXPECT_EQ(t.texts, std::vector<std::string>{"abc"});

  // Moving the clock by the full lifetime makes message 1 stale. It is swept when message 5's
  // first piece arrives, so message 5 is now the only assembly.
  t.now_ms += TextChatReceiveTask::kAssemblyLifetimeMs;
  t.client->Feed(Piece(5, 1, 0, std::string(512, 'y')));  // its arrival sweeps the stale one
  EXPECT_EQ(t.task->assembling_count(), 1u);
  t.client->Feed(Piece(1, 1, 1, "late"));  // the given-up message does not come back whole
  EXPECT_EQ(t.texts.size(), 1u);

  // Twice the cap of single-piece starts, none of them finished, must never leave more than
  // kMaxAssemblies assemblies.
  for (std::uint32_t id = 100; id < 100 + 2 * TextChatReceiveTask::kMaxAssemblies; ++id) {
    t.client->Feed(Piece(id, 1, 0, std::string(512, 'z')));
  }
  EXPECT_LE(t.task->assembling_count(), TextChatReceiveTask::kMaxAssemblies);
}

}  // namespace
