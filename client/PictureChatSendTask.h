// Tells a chat partner that a picture upload ended (note 700420, result 4 sent or 5
// failed). Receives nothing: it stands at handler level 0.
#pragma once

#include <cstdint>
#include <string>

#include "client/OimTask.h"

class PictureChatSendTask : public OimTask {
 public:
  explicit PictureChatSendTask(OimTaskParentInterface* parent);

  // Queues the note; false (the system's result).
  bool SendPictureResult(std::uint64_t receiver_id, const std::string& guid, bool sent);

 protected:
  int ProcessStart() override;
};
