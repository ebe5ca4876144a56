// Hands out connected streams to a remote address and takes them back when a
// transaction is done with them.
#pragma once

#include "talk_base/net/SocketAddress.h"
#include "talk_base/stream/ByteStream.h"

namespace talk_base {

class StreamPool {
 public:
  virtual ~StreamPool() = default;
  // A stream that is connected or still connecting, or null with the socket error in
  // error. The stream stays the pool's.
  virtual ByteStream* RequestConnectedStream(const SocketAddress& remote, int* error) = 0;
  virtual void ReturnConnectedStream(ByteStream* stream) = 0;
};

}  // namespace talk_base
