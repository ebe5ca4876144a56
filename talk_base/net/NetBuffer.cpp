/*
 * A byte buffer with a read index and an end index into one owned array. Reads consume from read_
 * and writes append at end_. Grow either compacts the unread bytes to the front or moves them into
 * a larger array, and bumps change_count_ so holders of ReadPointer can tell it is stale.
 * Fixed-width integers go through ReadUnsigned and WriteUnsigned, which order the bytes by order_.
 */
#include "talk_base/net/NetBuffer.h"

#include <algorithm>
#include <cstring>

namespace talk_base {

NetBuffer::NetBuffer() : NetBuffer(ORDER_NETWORK) {}

NetBuffer::NetBuffer(ByteOrder order)
    : storage_(new std::uint8_t[kDefaultCapacity]), capacity_(kDefaultCapacity), order_(order) {}

NetBuffer::NetBuffer(const void* bytes, std::size_t length) {
  // A length over kMaxCapacity leaves capacity 0, no storage and nothing to read, so reads fail
  // and ReadPointer gives null.
  if (length > kMaxCapacity) return;  // refused: stays empty with no storage
  capacity_ = static_cast<std::uint32_t>(length);
  if (length > 0) storage_.reset(new std::uint8_t[length]);
  if (bytes != nullptr && length > 0) {
    std::memcpy(storage_.get(), bytes, length);
    // With null bytes the storage is still allocated, but end_ stays 0 and nothing is readable.
    end_ = capacity_;
  }
}

NetBuffer::~NetBuffer() = default;

const std::uint8_t* NetBuffer::ReadPointer() const { return storage_ ? storage_.get() + read_ : nullptr; }

bool NetBuffer::ReadUnsigned(int size, std::uint64_t* out) {
  if (Remaining() < static_cast<std::uint32_t>(size)) return false;
  const std::uint8_t* p = storage_.get() + read_;
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) {
    // The first byte read becomes the most significant in network order. Bytes 01 02 read as
    // 0x0102 in network order and as 0x0201 in host order.
    const int index = order_ == ORDER_NETWORK ? i : size - 1 - i;  // most significant first
    value = (value << 8) | p[index];
  }
  read_ += static_cast<std::uint32_t>(size);
  *out = value;
  return true;
}

bool NetBuffer::ReadU8(std::uint8_t* out) {
  std::uint64_t v = 0;
  if (out == nullptr || !ReadUnsigned(1, &v)) return false;
  *out = static_cast<std::uint8_t>(v);
  return true;
}

bool NetBuffer::ReadU16(std::uint16_t* out) {
  std::uint64_t v = 0;
  if (out == nullptr || !ReadUnsigned(2, &v)) return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}

bool NetBuffer::ReadU32(std::uint32_t* out) {
  std::uint64_t v = 0;
  if (out == nullptr || !ReadUnsigned(4, &v)) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

bool NetBuffer::ReadU64(std::uint64_t* out) { return out != nullptr && ReadUnsigned(8, out); }

bool NetBuffer::ReadText(std::string* out, std::size_t n) {
  if (out == nullptr || Remaining() < n) return false;
  out->append(reinterpret_cast<const char*>(storage_.get() + read_), n);
  read_ += static_cast<std::uint32_t>(n);
  return true;
}

bool NetBuffer::ReadRaw(void* out, std::size_t n) {
  if (out == nullptr || Remaining() < n) return false;
  if (n > 0) std::memcpy(out, storage_.get() + read_, n);
  read_ += static_cast<std::uint32_t>(n);
  return true;
}

bool NetBuffer::Skip(std::size_t n) {
  if (Remaining() < n) return false;
  read_ += static_cast<std::uint32_t>(n);
  return true;
}

bool NetBuffer::WriteUnsigned(int size, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < size; ++i) {
    // For a U16 0x0102, network order writes 01 then 02, and host order writes 02 then 01.
    const int shift = order_ == ORDER_NETWORK ? 8 * (size - 1 - i) : 8 * i;
    bytes[i] = static_cast<std::uint8_t>(value >> shift);
  }
  return WriteRaw(bytes, static_cast<std::size_t>(size));
}

bool NetBuffer::WriteU8(std::uint8_t value) { return WriteUnsigned(1, value); }
bool NetBuffer::WriteU16(std::uint16_t value) { return WriteUnsigned(2, value); }
bool NetBuffer::WriteU32(std::uint32_t value) { return WriteUnsigned(4, value); }
bool NetBuffer::WriteU64(std::uint64_t value) { return WriteUnsigned(8, value); }
bool NetBuffer::WriteText(std::string_view text) { return WriteRaw(text.data(), text.size()); }

bool NetBuffer::WriteRaw(const void* bytes, std::size_t n) {
  if (n == 0) return true;
  if (bytes == nullptr) return false;
  // Compared before adding, so a huge n cannot wrap the sum into a small, "fitting" size.
  if (n > kMaxCapacity - Remaining()) return false;
  const std::size_t needed = Remaining() + n;
  // Grow is asked for unread plus new bytes. Room freed by earlier reads is therefore reclaimed by
  // compaction before the storage grows, and a failed Grow writes nothing.
  if (end_ + n > capacity_ && !Grow(needed)) return false;
  std::memcpy(storage_.get() + end_, bytes, n);
  end_ += static_cast<std::uint32_t>(n);
  return true;
}

bool NetBuffer::Grow(std::size_t size) {
  if (size > kMaxCapacity) return false;
  const std::uint32_t want = static_cast<std::uint32_t>(size);
  const std::uint32_t keep = std::min(want, Remaining());
  if (capacity_ < want) {
    // The new size is max(want, 1.5 × capacity), clamped to kMaxCapacity. From 4096, a need of
    // 5000 gets 6144 and a need of 10000 gets 10000.
    const std::uint64_t half_again = static_cast<std::uint64_t>(capacity_) * 3 / 2;
    const auto new_capacity = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(want, half_again), kMaxCapacity));
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[new_capacity]);
    // Only unread bytes move to the new array. Bytes already read are dropped.
    if (keep > 0) std::memcpy(grown.get(), storage_.get() + read_, keep);
    storage_ = std::move(grown);
    capacity_ = new_capacity;
  } else if (keep > 0 && read_ > 0) {
    // memmove, because source and target overlap within the same array.
    std::memmove(storage_.get(), storage_.get() + read_, keep);
  }
  read_ = 0;
  end_ = keep;
  ++change_count_;
  return true;
}

void NetBuffer::Clear() {
  // Zeroes the whole capacity, not just the written part.
  if (storage_) std::memset(storage_.get(), 0, capacity_);
  read_ = 0;
  end_ = 0;
  ++change_count_;
}

}  // namespace talk_base
