// What the feature tasks of the transfer link reach through their client: the link's
// state and user, its sequence counter, sending, and their registration as handlers.
#pragma once

#include <cstdint>

#include "talk_base/base/sigslot.h"

class OimTask;
class Packet;

class OimClientInterface {
 public:
  virtual ~OimClientInterface() = default;
  virtual int GetState() = 0;  // OimEngine::State; STATE_NONE without an engine
  virtual const std::uint64_t& GetUser() = 0;
  virtual std::uint32_t NextSequence() = 0;
  // The engine's status: 0 sent (or held back until the login completes), 2 link closed.
  virtual int SendPacket(const Packet* packet) = 0;
  virtual int AddOimTask(OimTask* task, int level) = 0;
  virtual int RemoveOimTask(OimTask* task) = 0;

  // The link has closed. Emitted on the transfer-link thread.
  sigslot::signal0<> SignalDisconnected;
};
