// The voice and remote-assistance tasks of the transfer link are built above it; the
// link thread creates them at every login through this factory, starts them and hands
// them the requests posted to it.
#pragma once

#include <cstdint>

#include "client/OimTask.h"

// Sends the remote-assistance request and answer (2007010, 2007020). Handler level 4.
class OimRemoteAssistTask : public OimTask {
 public:
  using OimTask::OimTask;
  virtual bool SendAssistApply(std::uint64_t peer_id) = 0;
  virtual bool SendAssistReply(std::uint64_t peer_id, std::uint32_t answer) = 0;
};

// Sends the voice-chat command (2008000). Handler level 4.
class OimAudioTask : public OimTask {
 public:
  using OimTask::OimTask;
  virtual bool SendCommand(std::uint64_t peer_id, std::uint32_t value) = 0;
};

// Set on the link thread before it starts; called on the link thread. Each call makes a
// new task under the given parent with its signals already wired to its owner; the
// link thread starts it, and the runner deletes it when the link ends.
class OimBridgeTaskFactory {
 public:
  virtual ~OimBridgeTaskFactory() = default;
  virtual OimRemoteAssistTask* NewRemoteAssistTask(OimTaskParentInterface* parent) = 0;
  virtual OimAudioTask* NewAudioTask(OimTaskParentInterface* parent) = 0;
};
