// The process-wide list of active message queues, through which a dying handler's
// messages are removed from every queue.
#pragma once

#include <mutex>
#include <vector>

namespace talk_base {

class MessageHandler;
class MessageQueue;

class MessageQueueRegistry {
 public:
  static void Add(MessageQueue* queue);
  static void Remove(MessageQueue* queue);
  // Clears every message of the handler from every listed queue (with its data).
  static void ClearHandler(MessageHandler* handler);

 private:
  static MessageQueueRegistry& Instance();
  // Lock order: this lock, then a queue's lock. A queue registers itself outside its
  // own lock, so the two orders never meet.
  std::mutex lock_;
  std::vector<MessageQueue*> queues_;
};

}  // namespace talk_base
