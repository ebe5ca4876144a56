// The bridge tasks of every transfer link: each part makes its own task, wired to its
// own controller.
#pragma once

#include "client/OimBridgeTasks.h"

class ClientBridgeTasks : public OimBridgeTaskFactory {
 public:
  OimRemoteAssistTask* NewRemoteAssistTask(OimTaskParentInterface* parent) override;
  OimAudioTask* NewAudioTask(OimTaskParentInterface* parent) override;
};
