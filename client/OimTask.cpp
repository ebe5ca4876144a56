/*
 * Each task takes the client's next sequence number as its id, registers as a packet handler and
 * listens for disconnects. StopPacketWork undoes both, from Halt or the destructor, whichever runs
 * first.
 */
#include "client/OimTask.h"

#include "client/OimClientInterface.h"

OimTask::OimTask(OimTaskParentInterface* parent, int handler_level)
    : OimTaskBase(parent),
      task_id_(static_cast<std::int32_t>(GetClient()->NextSequence())) {
  GetClient()->AddOimTask(this, handler_level);
  GetClient()->SignalDisconnected.Connect(this, &OimTask::OnDisconnect);
}

OimTask::~OimTask() {
  StopPacketWork();
  current_.reset();
  SignalTaskDestroyed(this);
}

int OimTask::SendPacket(const Packet* packet) {
  if (stopped_) return OimEngine::RETURN_BAD_STATE;
  return GetClient()->SendPacket(packet);
}

void OimTask::QueuePacket(std::unique_ptr<Packet> packet) {
  queue_.push_back(std::move(packet));
  Wake();
}

Packet* OimTask::NextPacket() {
  std::unique_ptr<Packet> next;
  if (!queue_.empty()) {
    next = std::move(queue_.front());
    queue_.pop_front();
  }
  // Moving into current_ frees the packet handed out last time; an empty queue leaves current_
  // null.
  current_ = std::move(next);
  return current_.get();
}

void OimTask::Halt() {
  StopPacketWork();
  OimTaskBase::Halt();
}

void OimTask::StopPacketWork() {
  queue_.clear();
  // Because of stopped_, the second call (from the destructor after Halt) only clears the queue.
  if (stopped_) return;
  // Halting always comes before the parent goes, so the client is still there.
  GetClient()->RemoveOimTask(this);
  GetClient()->SignalDisconnected.Disconnect(this);
  stopped_ = true;
}
