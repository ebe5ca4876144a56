// The base of the transfer link's feature tasks: registers with the engine as a packet
// handler at a level for as long as its packet work lasts, sends through the client and
// keeps a queue of packets (to send, or received for its own steps).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "client/OimEngine.h"
#include "client/OimTaskParentInterface.h"
#include "client/Packet.h"
#include "talk_base/base/sigslot.h"

// Created, stepped, handed packets and destroyed on the transfer-link thread.
class OimTask : public OimTaskBase, public OimResponseHandler, public sigslot::has_slots<> {
 public:
  OimTask(OimTaskParentInterface* parent, int handler_level);
  ~OimTask() override;

  // 2 once the packet work has stopped; else the client's status. The caller keeps the packet.
  int SendPacket(const Packet* packet);
  // The task owns the packet from now on, and wakes.
  virtual void QueuePacket(std::unique_ptr<Packet> packet);
  // The first queued packet, or null; valid until the next call or the task's end.
  Packet* NextPacket();
  bool HandlePacket(Packet*) override { return false; }
  virtual void OnDisconnect() {}

  std::int64_t task_id() const { return task_id_; }
  bool stopped() const { return stopped_; }
  std::size_t queued_count() const { return queue_.size(); }

  // Emitted by the destructor, so that holders of a task pointer forget it in time.
  sigslot::signal1<OimTask*> SignalTaskDestroyed;

 protected:
  int ProcessResponse() override { return STATE_DONE; }
  int OnTimeout() override { return STATE_DONE; }
  void Halt() override;

 private:
  void StopPacketWork();

  bool stopped_ = false;
  std::deque<std::unique_ptr<Packet>> queue_;
  std::unique_ptr<Packet> current_;
  std::int64_t task_id_;
};
