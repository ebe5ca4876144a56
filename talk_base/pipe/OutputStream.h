// A blocking byte sink: each write moves at least one byte or throws.
#pragma once

#include <cstddef>

namespace talk_base {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // The number of bytes written, at least 1; throws IOException on failure.
  virtual std::size_t write(const void* buffer, std::size_t length) = 0;
  virtual void flush() {}
};

}  // namespace talk_base
