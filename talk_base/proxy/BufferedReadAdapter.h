// Holds incoming bytes back while a proxy handshake runs: the subclass reads its
// answers out of the buffer, and whatever followed them is read first once buffering
// stops.
#pragma once

#include <cstddef>
#include <vector>

#include "talk_base/socket/AsyncSocketAdapter.h"

namespace talk_base {

// Lives on the thread of the wrapped socket's socket server.
class BufferedReadAdapter : public AsyncSocketAdapter {
 public:
  BufferedReadAdapter(AsyncSocket* socket, std::size_t buffer_size = 1024);  // takes ownership

  int Send(const void* data, std::size_t length) override;
  int Recv(void* buffer, std::size_t capacity) override;

 protected:
  // Consumes what it understands from the front of data and moves the rest there,
  // updating length.
  virtual void ProcessInput(char* data, std::size_t* length) = 0;
  void BufferInput(bool on) { buffering_ = on; }
  bool HasBufferedData() const { return data_length_ > 0; }
  void ClearBuffer() { data_length_ = 0; }
  void OnReadEvent(AsyncSocket* socket) override;

 private:
  std::vector<char> buffer_;
  std::size_t data_length_ = 0;  // bytes held at the front of buffer_
  bool buffering_ = false;
};

// Removes the first consumed bytes of data, moving the rest to the front.
void ConsumeFront(char* data, std::size_t* length, std::size_t consumed);

}  // namespace talk_base
