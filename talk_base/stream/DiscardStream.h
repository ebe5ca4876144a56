// A stream that takes every write and keeps nothing: the body of an HTTP answer whose
// caller wants none, so that it goes only into the cache behind a tee.
#pragma once

#include "talk_base/stream/ByteStream.h"

namespace talk_base {

class DiscardStream : public ByteStream {
 public:
  StreamState GetState() const override { return StreamState::Open; }
  StreamResult Read(void*, std::size_t, std::size_t*, int* error) override {
    if (error) *error = -1;
    return StreamResult::Error;
  }
  StreamResult Write(const void*, std::size_t length, std::size_t* written, int*) override {
    if (written) *written = length;
    return StreamResult::Success;
  }
  void Close() override {}
};

}  // namespace talk_base
