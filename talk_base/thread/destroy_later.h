// Deferred destruction: an object that may still be on the stack of a nested send is
// handed to its owner's queue and freed when that queue next takes messages, never in
// place.
#pragma once

#include <memory>
#include <utility>

#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/MessageQueue.h"

namespace talk_base {

// The dispose message is never handed to a handler: the queue deletes its data, and
// with it the object. A stopping queue still takes it and frees it when destroyed.
template <class T>
void DestroyLater(MessageQueue* queue, std::unique_ptr<T> object) {
  queue->Post(nullptr, kDisposeMessageId, new TypedMessageData<std::unique_ptr<T>>(std::move(object)));
}

}  // namespace talk_base
