/*
 * Lends the engine's packet to Advance for one call only, and keeps copies of held-back packets
 * until FlushQueuedRequests writes them in order.
 */
#include "client/OimLoginTask.h"

#include "client/OimLoginEngine.h"
#include "talk_base/base/logging.h"

void OimLoginTask::IncomingPacket(Packet* packet, int argument) {
  packet_ = packet;
  argument_ = argument;
  Advance();
  packet_ = nullptr;
}

Packet* OimLoginTask::TakePacket() {
  Packet* packet = packet_;
  packet_ = nullptr;
  return packet;
}

void OimLoginTask::FlushQueuedRequests() {
  LOG(LS_INFO) << "FlushQueuedRequests size: " << held_back_.size();
  for (const auto& packet : held_back_) engine_->WritePacket(*packet);
  held_back_.clear();
}
