/*
 * Sends the heart beat, an 8-byte body holding the user id, once per period and checks for its
 * answer a time-out later. HandlePacket queues received heart beats, and ProcessStart drains them,
 * which clears the pending deadline and the miss count. Each ping posts two delayed wake-ups: one
 * at the time-out and one at the next period.
 */
#include "client/PingTask.h"

#include <memory>
#include <vector>

#include "client/OimClientInterface.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/MessageQueue.h"
#include "talk_base/wire/PacketWriter.h"

namespace {
constexpr int kHandlerLevel = 2;
}  // namespace

PingTask::PingTask(OimTaskParentInterface* parent, talk_base::MessageQueue* queue, std::uint32_t period_ms,
                   std::uint32_t timeout_ms)
    : OimTask(parent, kHandlerLevel), queue_(queue), period_ms_(period_ms), timeout_ms_(timeout_ms) {}

bool PingTask::HandlePacket(Packet* packet) {
  if (packet->command != kHeartBeatCommand) return false;
  QueuePacket(std::make_unique<Packet>(*packet));
  LOG(LS_INFO) << "receive transfer server heart beat!";
  return true;
}

void PingTask::OnMessage(talk_base::Message* msg) {
  delete msg->data;
  Wake();
}

int PingTask::ProcessStart() {
  // The time-out wake must come before the next ping. Otherwise a fresh ping would overwrite the
  // deadline before the old one could be counted as missed.
  if (period_ms_ < timeout_ms_) {
    LOG(LS_ERROR) << "ping_period_millis should be >= ping_timeout_millis";
    return STATE_ERROR;
  }
  while (NextPacket() != nullptr) {
    deadline_ms_ = 0;
    misses_ = 0;
  }
  const std::uint32_t now = talk_base::ClockMilliseconds();
  // Example: with period 30000, time-out 10000 and a ping at 1000, the wake at 11000 counts a miss
  // if no answer came. The deadline stays set, so every later wake counts another miss.
  if (deadline_ms_ != 0 && talk_base::ClockDifference(now, deadline_ms_) >= 0) {
    if (++misses_ > kMaxMisses) {
      SignalTimeout();
      misses_ = 0;
    }
  }
  if (!first_ && talk_base::ClockDifference(now, next_ping_ms_) < 0) return STATE_BLOCKED;
  first_ = false;
  std::vector<std::uint8_t> body(8, 0);
  packet::PacketWriter(body).U64(GetClient()->GetUser());
  const Packet ping(kHeartBeatCommand, std::move(body));
  if (SendPacket(&ping) != OimEngine::RETURN_OK) {
    LOG(LS_ERROR) << "send heart beat failed!";
    deadline_ms_ = 0;
    misses_ = 0;
  } else {
    deadline_ms_ = now + timeout_ms_;
    if (deadline_ms_ == 0) deadline_ms_ = 1;  // 0 means none
  }
  next_ping_ms_ = now + period_ms_;
  queue_->PostDelayed(static_cast<int>(timeout_ms_), this);
  queue_->PostDelayed(static_cast<int>(period_ms_), this);
  return STATE_BLOCKED;
}
