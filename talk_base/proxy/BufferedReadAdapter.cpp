/*
 * Holds a socket's incoming bytes in a fixed buffer while buffering is on, and hands each batch to
 * the subclass's ProcessInput, which removes what it understood. While buffering is on, user Send
 * and Recv fail with error 10035 and the subclass talks through socket() directly. Once buffering
 * is off, read events pass straight through, and Recv returns the leftover buffered bytes before
 * it reads the socket.
 */
#include "talk_base/proxy/BufferedReadAdapter.h"

#include <algorithm>
#include <cstring>

#include "talk_base/base/logging.h"

namespace talk_base {

void ConsumeFront(char* data, std::size_t* length, std::size_t consumed) {
  // Asking for more than is held simply empties the buffer: length 5 and consumed 8 give length 0.
  consumed = std::min(consumed, *length);
  // The source and destination ranges overlap, so memmove is used rather than memcpy.
  std::memmove(data, data + consumed, *length - consumed);
  *length -= consumed;
}

BufferedReadAdapter::BufferedReadAdapter(AsyncSocket* socket, std::size_t buffer_size)
    : AsyncSocketAdapter(socket), buffer_(buffer_size) {}

int BufferedReadAdapter::Send(const void* data, std::size_t length) {
  if (buffering_) {
    SetError(10035);
    return -1;
  }
  return AsyncSocketAdapter::Send(data, length);
}

int BufferedReadAdapter::Recv(void* buffer, std::size_t capacity) {
  if (buffering_) {
    SetError(10035);
    return -1;
  }
  const std::size_t copied = std::min(capacity, data_length_);
  if (copied > 0) {
    std::memcpy(buffer, buffer_.data(), copied);
    ConsumeFront(buffer_.data(), &data_length_, copied);
  }
  // The buffer filled the caller's space, so the socket is not read and keeps its data for the
  // next call.
  if (copied == capacity && capacity > 0) return static_cast<int>(copied);
  const int read = AsyncSocketAdapter::Recv(static_cast<char*>(buffer) + copied, capacity - copied);
  // Bytes already copied out of the buffer are gone from it: they must reach the caller
  // even when the socket itself has nothing more or fails.
  if (read < 0) return copied > 0 ? static_cast<int>(copied) : read;
  return read + static_cast<int>(copied);
}

void BufferedReadAdapter::OnReadEvent(AsyncSocket* socket) {
  if (!buffering_) {
    SignalReadEvent(this);
    return;
  }
  // If ProcessInput left the buffer full, the held bytes are dropped so the read below has room.
  if (data_length_ >= buffer_.size()) {
    LOG(LS_INFO) << "Input buffer overflow";
    data_length_ = 0;
  }
  const int read = socket->Recv(buffer_.data() + data_length_, buffer_.size() - data_length_);
  if (read < 0) {
    LOG(LS_INFO) << "Recv: error " << socket->GetError();
    return;
  }
  data_length_ += static_cast<std::size_t>(read);
  ProcessInput(buffer_.data(), &data_length_);
}

}  // namespace talk_base
