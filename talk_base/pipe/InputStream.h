// A blocking byte source: each read brings at least one byte or throws.
#pragma once

#include <cstddef>

namespace talk_base {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // The number of bytes read, at least 1; throws IOException on failure.
  virtual std::size_t read(void* buffer, std::size_t length) = 0;
};

}  // namespace talk_base
