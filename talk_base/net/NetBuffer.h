// The growable byte buffer packets are built and parsed in: reads take from the front,
// writes append at the end, in network (big-endian) or host (little-endian) order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace talk_base {

// Owned by one object and used on that object's thread.
class NetBuffer {
 public:
  enum ByteOrder { ORDER_NETWORK = 0, ORDER_HOST = 1 };
  static constexpr std::uint32_t kDefaultCapacity = 4096;
  // No packet comes near this; a length past it is a bug or hostile, never an allocation.
  static constexpr std::uint32_t kMaxCapacity = 1u << 30;

  NetBuffer();
  explicit NetBuffer(ByteOrder order);
  // Capacity exactly `length`, holding a copy of the bytes (empty when bytes is null).
  NetBuffer(const void* bytes, std::size_t length);
  ~NetBuffer();
  NetBuffer(const NetBuffer&) = delete;
  NetBuffer& operator=(const NetBuffer&) = delete;

  // Valid until the next write that grows or compacts, or the next Clear.
  const std::uint8_t* ReadPointer() const;
  std::uint32_t Remaining() const { return end_ - read_; }

  // A read fails (false, nothing consumed, output untouched) when out is null or too
  // few unread bytes remain.
  bool ReadU8(std::uint8_t* out);
  bool ReadU16(std::uint16_t* out);
  bool ReadU32(std::uint32_t* out);
  bool ReadU64(std::uint64_t* out);
  bool ReadText(std::string* out, std::size_t n);  // appends: the string is not cleared
  bool ReadRaw(void* out, std::size_t n);
  bool Skip(std::size_t n);

  // Writes append; they refuse (false, nothing written) only a total past kMaxCapacity.
  bool WriteU8(std::uint8_t value);
  bool WriteU16(std::uint16_t value);
  bool WriteU32(std::uint32_t value);
  bool WriteU64(std::uint64_t value);
  bool WriteText(std::string_view text);
  bool WriteRaw(const void* bytes, std::size_t n);

  // Keeps min(size, unread) bytes at the start of storage of at least `size` bytes,
  // growing by at least half when it must grow. False for a size past kMaxCapacity.
  bool Grow(std::size_t size);
  // Zeroes the storage and empties the buffer.
  void Clear();

  std::uint32_t Capacity() const { return capacity_; }
  // Rises whenever the storage moves or is cleared: pointers into it are stale then.
  std::uint32_t ChangeCount() const { return change_count_; }
  ByteOrder Order() const { return order_; }

 private:
  bool ReadUnsigned(int size, std::uint64_t* out);
  bool WriteUnsigned(int size, std::uint64_t value);

  std::unique_ptr<std::uint8_t[]> storage_;
  std::uint32_t capacity_ = 0;
  std::uint32_t read_ = 0;  // read_ <= end_ <= capacity_
  std::uint32_t end_ = 0;
  std::uint32_t change_count_ = 0;
  ByteOrder order_ = ORDER_NETWORK;
};

}  // namespace talk_base
