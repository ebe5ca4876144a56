// Receives picture notes (700420): results 4 and 5 end a chat picture's upload and go to
// the picture object; other results belong to file transfer.
#pragma once

#include <cstdint>
#include <string>

#include "client/OimTask.h"

class PictureChatReceiveTask : public OimTask {
 public:
  explicit PictureChatReceiveTask(OimTaskParentInterface* parent);

  bool HandlePacket(Packet* packet) override;

  // (1, sender id, GUID, result 4 or 5)
  sigslot::signal4<int, std::uint64_t, std::string, int> SignalPictureDone;
  // (sender id, GUID, result): any other result
  sigslot::signal3<std::uint64_t, std::string, int> SignalPictureNote;

 protected:
  int ProcessStart() override { return STATE_BLOCKED; }
};
