// The transfer link's heart beat: sends 2200000 every period, counts a miss at every
// wake after an unanswered ping's time-out, and reports a time-out after more than five
// misses. The link is not closed for it.
#pragma once

#include <cstdint>

#include "client/OimTask.h"
#include "talk_base/thread/MessageHandler.h"

namespace talk_base {
class MessageQueue;
}

class PingTask : public OimTask, public talk_base::MessageHandler {
 public:
  static constexpr std::uint32_t kHeartBeatCommand = 2200000;
  static constexpr std::uint32_t kMaxMisses = 5;

  // queue: the transfer-link thread's, where the wake-ups are posted.
  PingTask(OimTaskParentInterface* parent, talk_base::MessageQueue* queue, std::uint32_t period_ms,
           std::uint32_t timeout_ms);

  bool HandlePacket(Packet* packet) override;
  void OnMessage(talk_base::Message* msg) override;

  sigslot::signal0<> SignalTimeout;

 protected:
  int ProcessStart() override;

 private:
  talk_base::MessageQueue* queue_;  // not owned: the link thread outlives its tasks
  std::uint32_t period_ms_;
  std::uint32_t timeout_ms_;
  std::uint32_t next_ping_ms_ = 0;
  std::uint32_t deadline_ms_ = 0;   // 0: no ping awaiting its answer
  std::uint32_t misses_ = 0;
  bool first_ = true;
};
