// One message of a queue: the handler that runs it, its id, its data, and the
// time-sensitive deadline; with the constants the queues use.
#pragma once

#include <cstdint>
#include <list>

namespace talk_base {

class MessageData;
class MessageHandler;

inline constexpr int kForever = -1;                              // wait without limit
inline constexpr std::uint32_t kAnyMessageId = 0xFFFFFFFF;       // Clear: every id
inline constexpr std::uint32_t kDisposeMessageId = 0xFFFFFFFE;   // never handed out: its data is deleted
inline constexpr std::uint32_t kMaxMessageLatencyMs = 150;       // deadline of a time-sensitive post

// A plain record, copied by value. The data pointer belongs to whoever holds the
// message: the queue while queued, the handler once it is handed out.
struct Message {
  MessageHandler* handler = nullptr;  // null only with kDisposeMessageId
  std::uint32_t id = 0;
  MessageData* data = nullptr;
  std::uint32_t deadline_ms = 0;      // ClockMilliseconds time; 0 = not time sensitive
};

using MessageList = std::list<Message>;

}  // namespace talk_base
