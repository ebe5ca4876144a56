// The MD5 value of a byte buffer as the file code and the login use it: sixteen bytes,
// given back as lower-case hexadecimal text. The digest itself is the base library's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class MD5 {
 public:
  static constexpr std::size_t kSize = 16;

  void Digest(const void* buffer, std::size_t length);
  void Reset() { bytes_.fill(0); }
  // 32 characters, two per byte in byte order.
  std::string ToHexString() const;
  const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};
