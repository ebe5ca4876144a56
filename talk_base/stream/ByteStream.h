// The byte stream interface: non-blocking reads and writes with a result code, optional
// position and size queries, and an event signal. Counts, sizes and positions are in
// bytes; every out parameter may be null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/MessageHandler.h"

namespace talk_base {

enum class StreamResult { Error = 0, Success = 1, Block = 2, EndOfStream = 3 };
enum class StreamState { Closed = 0, Opening = 1, Open = 2 };

// Bits of the event mask a stream reports.
enum StreamEvent : int { SE_OPEN = 1, SE_READ = 2, SE_WRITE = 4, SE_CLOSE = 8 };

// A stream may post kStreamEventMessageId with a StreamEventData to itself; when the
// message runs, the event is emitted on the thread of that queue.
inline constexpr std::uint32_t kStreamEventMessageId = 0xF1F1;

struct StreamEventData : public MessageData {
  StreamEventData(int events, int error) : events(events), error(error) {}
  int events;
  int error;
};

class ByteStream : public MessageHandler {
 public:
  ByteStream() = default;
  ~ByteStream() override = default;

  // Re-emits a posted stream event; other ids are ignored. The data is deleted either way.
  void OnMessage(Message* msg) override;

  virtual StreamState GetState() const = 0;
  // Block: nothing can move now, an event follows. EndOfStream: nothing more will come.
  virtual StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) = 0;
  virtual StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) = 0;
  virtual void Close() = 0;
  virtual bool SetPosition(std::size_t) { return false; }
  virtual bool GetPosition(std::size_t*) const { return false; }
  virtual bool GetSize(std::size_t*) const { return false; }
  // Bytes left to read.
  virtual bool GetAvailable(std::size_t*) const { return false; }
  virtual bool Flush() { return false; }
  // Room for at least this many bytes; streams that cannot tell say yes.
  virtual bool ReserveSize(std::size_t) { return true; }

  // (this stream, StreamEvent bits, error code), emitted on the thread that runs the
  // stream's owner.
  sigslot::signal3<ByteStream*, int, int> SignalEvent;
};

}  // namespace talk_base
