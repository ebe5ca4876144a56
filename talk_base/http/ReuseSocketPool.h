// A stream pool of one: keeps a single connection and lends it out again while it stays
// connected to the same address. An idle connection that becomes readable or closes is
// closed, and the next request connects anew.
#pragma once

#include <memory>

#include "talk_base/base/sigslot.h"
#include "talk_base/http/StreamPool.h"
#include "talk_base/net/SocketAddress.h"
#include "talk_base/net/SocketFactory.h"

namespace talk_base {

class SocketStreamAdapter;

// Lives on the thread of its factory's socket server.
class ReuseSocketPool : public StreamPool, public sigslot::has_slots<> {
 public:
  explicit ReuseSocketPool(SocketFactory* factory);
  ~ReuseSocketPool() override;

  // At most one stream is lent out at a time.
  ByteStream* RequestConnectedStream(const SocketAddress& remote, int* error) override;
  void ReturnConnectedStream(ByteStream* stream) override;

 private:
  void OnStreamEvent(ByteStream* stream, int events, int error);

  SocketFactory* factory_;  // not owned; outlives the pool
  std::unique_ptr<SocketStreamAdapter> stream_;
  SocketAddress remote_;
  bool checked_out_ = false;
};

}  // namespace talk_base
