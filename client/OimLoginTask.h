// The base of the transfer link's login step: the engine hands it every received packet
// until it is done, and it holds back the packets the tasks send before the login
// completes. Not a runner task: the engine owns and drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/Packet.h"

class OimLoginEngine;

class OimLoginTask {
 public:
  enum LoginState { kInitial = 0, kWaitingForAnswer = 1, kDone = 2 };

  explicit OimLoginTask(OimLoginEngine* engine) : engine_(engine) {}
  OimLoginTask(const OimLoginTask&) = delete;
  OimLoginTask& operator=(const OimLoginTask&) = delete;
  virtual ~OimLoginTask() = default;

  virtual void ResetLoginState() { login_state_ = kInitial; }
  virtual bool IsDone() { return login_state_ == kDone; }
  virtual int NextCounter() { return counter_++; }

  // Null asks for the login request; a packet is the server's answer. The packet is
  // borrowed for the call.
  void IncomingPacket(Packet* packet, int argument);
  // Keeps a copy to send once the login has completed, in the order held.
  void HoldBack(const Packet& packet) { held_back_.push_back(std::make_unique<Packet>(packet)); }
  std::size_t held_back_count() const { return held_back_.size(); }

 protected:
  virtual void Advance() = 0;
  // The packet handed in, taken once: null afterwards and between calls.
  Packet* TakePacket();
  void FlushQueuedRequests();

  OimLoginEngine* engine_;  // not owned: the engine owns this task
  int login_state_ = kInitial;

 private:
  int argument_ = 0;
  Packet* packet_ = nullptr;  // borrowed during IncomingPacket only
  std::vector<std::unique_ptr<Packet>> held_back_;
  int counter_ = 1;
};
