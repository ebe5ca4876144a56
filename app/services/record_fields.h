// The fixed records of the services' lists (list entries, members, teams, friends) are
// described once, by a Fields(io, record) function that names each field in wire order;
// reading and writing both run that one description, so the two cannot drift apart.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

// Fills a record's fields from bytes.
class FieldReader {
 public:
  explicit FieldReader(std::span<const std::uint8_t> bytes) : in_(bytes) {}
  void U64(std::uint64_t& value) { value = in_.U64(); }
  void U32(std::uint32_t& value) { value = in_.U32(); }
  void Text(std::string& value, std::size_t width) { value = in_.FixedText(width); }
  template <std::size_t N>
  void Bytes(std::array<std::uint8_t, N>& value) {
    const auto bytes = in_.Bytes(N);
    std::copy(bytes.begin(), bytes.end(), value.begin());
  }
  bool Done() const { return in_.Done(); }

 private:
  packet::PacketReader in_;
};

// Writes a record's fields out.
class FieldWriter {
 public:
  explicit FieldWriter(std::span<std::uint8_t> out) : out_(out) {}
  void U64(std::uint64_t value) { out_.U64(value); }
  void U32(std::uint32_t value) { out_.U32(value); }
  void Text(const std::string& value, std::size_t width) { out_.FixedText(value, width); }
  template <std::size_t N>
  void Bytes(const std::array<std::uint8_t, N>& value) {
    out_.Bytes(value);
  }

 private:
  packet::PacketWriter out_;
};

// A record read from exactly its size in bytes; nullopt for any other length.
template <class R>
std::optional<R> ReadFields(std::span<const std::uint8_t> bytes) {
  FieldReader in(bytes);
  R record;
  Fields(in, record);
  if (!in.Done()) return std::nullopt;
  return record;
}

// Fields takes its record by reference for both directions; the writer gets a copy.
template <std::size_t N, class R>
std::array<std::uint8_t, N> WriteFields(R record) {
  std::array<std::uint8_t, N> out{};
  FieldWriter w(out);
  Fields(w, record);
  return out;
}
