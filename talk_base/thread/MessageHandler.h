// The receiver of queued messages. Its destruction removes every message still
// addressed to it from every queue of the process, so none reaches a destroyed handler.
#pragma once

#include "talk_base/thread/Message.h"

namespace talk_base {

class MessageHandler {
 public:
  MessageHandler() = default;
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
  // Runs on the thread of the queue the message was put in; msg->data is now the
  // handler's to delete.
  virtual void OnMessage(Message* msg) = 0;
  virtual ~MessageHandler();
};

}  // namespace talk_base
