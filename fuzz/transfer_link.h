// The transfer link as its tasks see it, without a socket: a real engine that frames what
// it is fed and hands each packet to the login step or to the registered tasks; what the
// engine writes is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/OimClientInterface.h"
#include "client/OimEngineImpl.h"
#include "client/OimLoginListener.h"
#include "client/TransServerLoginTask.h"
#include "talk_base/thread/TaskRunner.h"

namespace fuzz {

struct Runner : talk_base::TaskRunner {
  void WakeTasks() override {}
};

struct Sink : OimOutputHandler, OimLoginListener {
  int WriteOutput(const std::uint8_t*, std::size_t) override { return 0; }
  void CloseConnection() override {}
  void OnSelfCustomerService() override {}
  void OnClockOffset(std::int64_t) override {}
};

// A child of the runner from Start on, as are the tasks made under it.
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

}  // namespace fuzz
