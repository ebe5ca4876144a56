// What the transfer server sends on the transfer link: the engine frames the stream
// (cut here into pieces of a size the input picks) and hands each packet to the login
// step or to the receiving tasks, which put chat text together from its pieces, read
// picture notes and file offers, and match the acknowledgements of what was sent.
//
// Input: one byte of mode (bit 0: the login is still under way), one byte giving the
// piece size less one, then the stream.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/FileTransferTask.h"
#include "client/OimClientInterface.h"
#include "client/OimEngineImpl.h"
#include "client/OimLoginListener.h"
#include "client/PictureChatReceiveTask.h"
#include "client/PictureChatSendTask.h"
#include "client/TextChatReceiveTask.h"
#include "client/TextChatSendTask.h"
#include "client/TransServerLoginTask.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/TaskRunner.h"

namespace {

struct Runner : talk_base::TaskRunner {
  void WakeTasks() override {}
};

struct Sink : OimOutputHandler, OimLoginListener {
  int WriteOutput(const std::uint8_t*, std::size_t) override { return 0; }
  void CloseConnection() override {}
  void OnSelfCustomerService() override {}
  void OnClockOffset(std::int64_t) override {}
};

// The link as the tasks see it, without a socket: what the engine writes is dropped.
class Link : public OimTaskParentInterface, public OimClientInterface {
 public:
  Link(talk_base::TaskParent* parent, bool logging_in) : OimTaskParentInterface(parent) {
    engine.SetOutputHandler(&sink);
    engine.SetUser(42);
    engine.SetAuthText("fuzz");
    engine.SetLoginTask(new TransServerLoginTask(&engine, &sink));
    engine.Connect();
    if (!logging_in) engine.LoginDone(42);
  }
  OimClientInterface* GetClient() override { return this; }
  int GetState() override { return engine.GetState(); }
  const std::uint64_t& GetUser() override { return engine.GetUser(); }
  std::uint32_t NextSequence() override { return engine.NextSequence(); }
  int SendPacket(const Packet* packet) override { return engine.SendPacket(packet); }
  int AddOimTask(OimTask* task, int level) override { return engine.AddPacketHandler(task, level); }
  int RemoveOimTask(OimTask* task) override { return engine.RemovePacketHandler(task); }

  Sink sink;
  OimEngineImpl engine;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool logging_in = (data[0] & 1) != 0;
  const std::size_t piece = static_cast<std::size_t>(data[1]) + 1;
  data += 2;
  size -= 2;

  Runner runner;  // owns the link and the tasks (children of the link) from Start on
  auto* link = new Link(&runner, logging_in);
  link->Start();
  OimTask* tasks[] = {new TextChatReceiveTask(link, [] { return 1000u; }), new PictureChatReceiveTask(link),
                      new TextChatSendTask(link), new PictureChatSendTask(link), new FileTransferTask(link)};
  for (OimTask* task : tasks) task->Start();
  runner.RunTasks();
  for (std::size_t at = 0; at < size; at += piece) {
    link->engine.HandleInput(data + at, size - at < piece ? size - at : piece);
    runner.RunTasks();
  }
  return 0;
}
