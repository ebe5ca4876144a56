// A running message digest behind one interface; CreateDigest (digests.h) makes one by name.
#pragma once

#include <cstddef>

namespace talk_base {

class MessageDigest {
 public:
  virtual ~MessageDigest() = default;
  // Digest length in bytes.
  virtual std::size_t Size() const = 0;
  virtual void Update(const void* data, std::size_t length) = 0;
  // Writes the digest and returns its length, then starts over for new data; 0 (nothing
  // written, running digest kept) when the capacity is below Size().
  virtual std::size_t Finish(void* buffer, std::size_t capacity) = 0;
};

}  // namespace talk_base
