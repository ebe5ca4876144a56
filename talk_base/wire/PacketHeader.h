// The 20-byte little-endian header that starts every packet on the service connections
// and on the transfer link, and the server's error acknowledgement that follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace packet {

inline constexpr std::size_t kPacketHeaderSize = 20;

// Command id, total length (header included), sequence, then the send time as two u32
// words, low word first (the same bytes as a little-endian u64).
struct PacketHeader {
  std::uint32_t command = 0;
  std::uint32_t total_length = 0;
  std::uint32_t sequence = 0;
  std::uint64_t send_time = 0;  // ms since 1970 on service connections, seconds on the transfer link
};

// The first 20 bytes; nullopt when fewer are given.
std::optional<PacketHeader> ReadPacketHeader(std::span<const std::uint8_t> bytes);
// Writes the 20 header bytes at the start of `out`; false (nothing written) when shorter.
bool WritePacketHeader(const PacketHeader& header, std::span<std::uint8_t> out);
// Only the fields the connection stamps at send time: sequence and send time.
bool StampPacketHeader(std::span<std::uint8_t> packet, std::uint32_t sequence, std::uint64_t send_time);

// A zero-filled packet of exactly `total_length` bytes (at least a header) with its
// command id and total length written; the connection stamps the rest of the header.
std::vector<std::uint8_t> NewPacket(std::uint32_t command, std::uint32_t total_length);

// Sent by every server for a refused request; its header's sequence is the request's.
inline constexpr std::uint32_t kErrorAckCommand = 100000;
inline constexpr std::size_t kErrorAckSize = 28;

struct ErrorAck {
  std::uint32_t type = 0;
  std::uint32_t reason = 0;
};

// From the 8-byte body; nullopt for any other length.
std::optional<ErrorAck> ParseErrorAck(std::span<const std::uint8_t> body);

}  // namespace packet
