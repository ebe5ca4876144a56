#include "talk_base/stream/ByteStream.h"

namespace talk_base {

void ByteStream::OnMessage(Message* msg) {
  MessageData* data = msg->data;  // ours once handed to us, whatever the id
  msg->data = nullptr;
  const auto* event = dynamic_cast<const StreamEventData*>(data);
  if (msg->id != kStreamEventMessageId || event == nullptr) {
    delete data;
    return;
  }
  const int events = event->events;
  const int error = event->error;
  delete data;  // before the slots run: one of them may delete this stream
  SignalEvent(this, events, error);
}

}  // namespace talk_base
