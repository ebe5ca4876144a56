// The packet object that the transfer link's engine, login task and tasks pass around:
// the 20-byte header's fields and an owned body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "talk_base/wire/PacketHeader.h"

// While a task builds a packet its length field holds the body length; the engine turns
// it into the total length when it writes the packet. A received packet carries the
// total length and a body of total length - 20 bytes.
class Packet : public packet::PacketHeader {
 public:
  Packet() = default;
  // A copy of `length` bytes (none when body is null: the length field is then 0 too,
  // so a missing body can never be written as if it were there).
  Packet(std::uint32_t command, const void* body, std::size_t length);
  Packet(std::uint32_t command, std::vector<std::uint8_t> body);
  Packet(const Packet& other) = default;
  Packet& operator=(const Packet& other) = default;
  virtual ~Packet() = default;

  std::span<const std::uint8_t> body() const { return body_; }
  std::vector<std::uint8_t>& mutable_body() { return body_; }

 private:
  std::vector<std::uint8_t> body_;
};
