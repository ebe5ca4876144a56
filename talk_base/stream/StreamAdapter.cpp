#include "talk_base/stream/StreamAdapter.h"

namespace talk_base {

StreamAdapter::StreamAdapter(std::unique_ptr<ByteStream> stream) : stream_(std::move(stream)) {
  stream_->SignalEvent.Connect(this, &StreamAdapter::OnEvent);
}

// The wrapped stream goes first (members die after this body), and its signal's
// connection to us with it; has_slots then finds nothing left to disconnect.
StreamAdapter::~StreamAdapter() = default;

void StreamAdapter::OnEvent(ByteStream*, int events, int error) { SignalEvent(this, events, error); }

}  // namespace talk_base
