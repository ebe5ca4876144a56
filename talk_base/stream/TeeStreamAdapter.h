// An adapter that also writes every byte read or written into a tap stream (the HTTP
// client's cache file). Once the tap blocks or fails it gets nothing more; the wrapped
// stream's results are never affected by it.
#pragma once

#include <memory>

#include "talk_base/stream/StreamAdapter.h"

namespace talk_base {

class TeeStreamAdapter : public StreamAdapter {
 public:
  TeeStreamAdapter(std::unique_ptr<ByteStream> stream, std::unique_ptr<ByteStream> tap);

  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override;
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override;

  // Success while the tap takes everything; else the result that stopped it, with its error.
  StreamResult tap_result() const { return tap_result_; }
  int tap_error() const { return tap_error_; }

 private:
  void Tap(const void* data, std::size_t length);

  std::unique_ptr<ByteStream> tap_;
  StreamResult tap_result_ = StreamResult::Success;
  int tap_error_ = 0;
};

}  // namespace talk_base
