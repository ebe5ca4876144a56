// An adapter that reports the byte count of every successful read or write: the Lua
// HTTP client's upload and download progress.
#pragma once

#include <cstddef>
#include <memory>

#include "talk_base/base/sigslot.h"
#include "talk_base/stream/StreamAdapter.h"

namespace talk_base {

class ProgressStreamAdapter : public StreamAdapter {
 public:
  explicit ProgressStreamAdapter(std::unique_ptr<ByteStream> stream) : StreamAdapter(std::move(stream)) {}

  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override;
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override;

  std::size_t last_count() const { return last_count_; }

  // The bytes moved by the call that just succeeded.
  sigslot::signal1<std::size_t> SignalProgress;

 private:
  std::size_t last_count_ = 0;
};

}  // namespace talk_base
