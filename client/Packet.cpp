/*
 * Builds a Packet from a command and a body, either copied from raw bytes or taken over as a
 * vector, and sets the length field to the body length.
 */
#include "client/Packet.h"

#include <cstring>

Packet::Packet(std::uint32_t command_id, const void* body, std::size_t length) {
  command = command_id;
  if (body == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(body);
  body_.assign(bytes, bytes + length);
  total_length = static_cast<std::uint32_t>(length);
}

Packet::Packet(std::uint32_t command_id, std::vector<std::uint8_t> body) : body_(std::move(body)) {
  command = command_id;
  total_length = static_cast<std::uint32_t>(body_.size());
}
