#include "talk_base/thread/MessageQueueRegistry.h"

#include <algorithm>

#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/MessageQueue.h"

namespace talk_base {

// Never destroyed: queues and handlers may outlive static destruction order.
MessageQueueRegistry& MessageQueueRegistry::Instance() {
  static MessageQueueRegistry* registry = new MessageQueueRegistry;
  return *registry;
}

void MessageQueueRegistry::Add(MessageQueue* queue) {
  MessageQueueRegistry& r = Instance();
  std::scoped_lock guard(r.lock_);
  r.queues_.push_back(queue);
}

void MessageQueueRegistry::Remove(MessageQueue* queue) {
  MessageQueueRegistry& r = Instance();
  std::scoped_lock guard(r.lock_);
  auto it = std::find(r.queues_.begin(), r.queues_.end(), queue);
  if (it != r.queues_.end()) r.queues_.erase(it);
}

void MessageQueueRegistry::ClearHandler(MessageHandler* handler) {
  MessageQueueRegistry& r = Instance();
  MessageList removed;
  {
    std::scoped_lock guard(r.lock_);
    for (MessageQueue* queue : r.queues_) queue->registry_clear_(queue, handler, &removed);
  }
  // Outside the lock: deleting the data may destroy another handler, which comes back here.
  for (const Message& m : removed) delete m.data;
}

}  // namespace talk_base
