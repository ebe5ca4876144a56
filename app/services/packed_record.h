// A fixed-size record kept as the bytes the server sent (or the store wrote), read and
// written at fixed little-endian offsets. Records the services pass through to the UI
// and the store byte for byte derive from it, so bytes the client does not interpret
// survive untouched.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "talk_base/wire/PacketHeader.h"
#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

template <std::size_t N>
class PackedRecord {
 public:
  static constexpr std::size_t kSize = N;

  PackedRecord() { bytes_.fill(0); }

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::span<std::uint8_t> mutable_bytes() { return bytes_; }

  // Copies `bytes` over the record from `offset`; false (record unchanged) when they
  // would run past its end.
  bool Assign(std::span<const std::uint8_t> bytes, std::size_t offset = 0) {
    if (offset > N || bytes.size() > N - offset) return false;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
  }

  std::uint32_t U32At(std::size_t offset) const { return packet::PacketReader(Field(offset, 4)).U32(); }
  std::uint64_t U64At(std::size_t offset) const { return packet::PacketReader(Field(offset, 8)).U64(); }
  // Up to the first NUL; a field filled to its width has none and is read to its end.
  std::string TextAt(std::size_t offset, std::size_t width) const { return packet::FixedText(Field(offset, width)); }

  void SetU32At(std::size_t offset, std::uint32_t value) { packet::PacketWriter(MutableField(offset, 4)).U32(value); }
  void SetU64At(std::size_t offset, std::uint64_t value) { packet::PacketWriter(MutableField(offset, 8)).U64(value); }
  // Cut to the width and NUL-filled.
  void SetTextAt(std::size_t offset, std::size_t width, std::string_view text) {
    packet::PacketWriter(MutableField(offset, width)).FixedText(text, width);
  }

  friend bool operator==(const PackedRecord& a, const PackedRecord& b) { return a.bytes_ == b.bytes_; }

 protected:
  // Offsets are the record's own constants; an out-of-range one yields an empty view,
  // which reads as zero and writes nothing.
  std::span<const std::uint8_t> Field(std::size_t offset, std::size_t width) const {
    if (offset > N || width > N - offset) return {};
    return std::span<const std::uint8_t>(bytes_).subspan(offset, width);
  }
  std::span<std::uint8_t> MutableField(std::size_t offset, std::size_t width) {
    if (offset > N || width > N - offset) return {};
    return std::span<std::uint8_t>(bytes_).subspan(offset, width);
  }

 private:
  std::array<std::uint8_t, N> bytes_;
};

// A record of type R from exactly R::kSize bytes; nullopt for any other length.
template <class R>
std::optional<R> RecordFromBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != R::kSize) return std::nullopt;
  R record;
  record.Assign(bytes);
  return record;
}

// A record of type R whose 20-byte header area stays zero and whose body follows it;
// nullopt unless the body fills the rest exactly.
template <class R>
std::optional<R> RecordFromBody(std::span<const std::uint8_t> body) {
  if (body.size() + packet::kPacketHeaderSize != R::kSize) return std::nullopt;
  R record;
  record.Assign(body, packet::kPacketHeaderSize);
  return record;
}

// A record's row of manager ids, reached through its getter and setter; a zero id is a
// free slot. Borrows the record for the length of one step.
template <class R>
class ManagerSlots {
 public:
  using Getter = std::uint64_t (R::*)(std::size_t) const;
  using Setter = void (R::*)(std::size_t, std::uint64_t);
  ManagerSlots(R& record, std::size_t count, Getter get, Setter set)
      : record_(record), count_(count), get_(get), set_(set) {}

  bool Holds(std::uint64_t id) const {
    for (std::size_t slot = 0; slot < count_; ++slot) {
      if ((record_.*get_)(slot) == id) return true;
    }
    return false;
  }
  bool Full() const { return !Holds(0); }
  // Into the first free slot; nothing when every slot is taken.
  void Add(std::uint64_t id) {
    for (std::size_t slot = 0; slot < count_; ++slot) {
      if ((record_.*get_)(slot) != 0) continue;
      (record_.*set_)(slot, id);
      return;
    }
  }
  // From every slot that holds it.
  void Remove(std::uint64_t id) {
    for (std::size_t slot = 0; slot < count_; ++slot) {
      if ((record_.*get_)(slot) == id) (record_.*set_)(slot, 0);
    }
  }
  // The servers' manager operations: 1 adds, 2 removes; any other changes nothing.
  void Apply(std::uint32_t operation, std::uint64_t id) {
    if (operation == 1) Add(id);
    if (operation == 2) Remove(id);
  }

 private:
  R& record_;
  const std::size_t count_;
  const Getter get_;
  const Setter set_;
};
