// The process's source of random bytes, behind an interface so a test can make it fail.
#pragma once

#include <cstddef>

namespace talk_base {

class RandomGenerator {
 public:
  virtual ~RandomGenerator() = default;
  // The seed is not needed by the system source; true when the source is usable.
  virtual bool Init(const void* seed, std::size_t length) = 0;
  virtual bool Generate(void* buffer, std::size_t length) = 0;
};

}  // namespace talk_base
