/*
 * Lays the 20-byte header over PacketReader and PacketWriter. Reading and full writes cover
 * command, length, sequence and send time in that order, while stamping rewrites only the last two
 * fields of a packet NewPacket has already built.
 */
#include "talk_base/wire/PacketHeader.h"

#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"

namespace packet {

std::optional<PacketHeader> ReadPacketHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPacketHeaderSize) return std::nullopt;
  PacketReader in(bytes.first(kPacketHeaderSize));
  PacketHeader header;
  header.command = in.U32();
  header.total_length = in.U32();
  header.sequence = in.U32();
  header.send_time = in.U64();
  return header;
}

bool WritePacketHeader(const PacketHeader& header, std::span<std::uint8_t> out) {
  if (out.size() < kPacketHeaderSize) return false;
  PacketWriter w(out.first(kPacketHeaderSize));
  w.U32(header.command);
  w.U32(header.total_length);
  w.U32(header.sequence);
  w.U64(header.send_time);
  return true;
}

bool StampPacketHeader(std::span<std::uint8_t> packet, std::uint32_t sequence, std::uint64_t send_time) {
  if (packet.size() < kPacketHeaderSize) return false;
  // Sequence sits at offset 8 and the send time at 12 to 19, so this 12-byte window leaves command
  // and length untouched.
  PacketWriter w(packet.subspan(8, 12));
  w.U32(sequence);
  w.U64(send_time);
  return true;
}

std::vector<std::uint8_t> NewPacket(std::uint32_t command, std::uint32_t total_length) {
  // Example: a requested length of 5 becomes 20, so the packet always holds a full header;
  // sequence and send time stay 0 until stamped.
  if (total_length < kPacketHeaderSize) total_length = kPacketHeaderSize;
  std::vector<std::uint8_t> packet(total_length, 0);
  WritePacketHeader({.command = command, .total_length = total_length}, packet);
  return packet;
}

std::optional<ErrorAck> ParseErrorAck(std::span<const std::uint8_t> body) {
  PacketReader in(body);
  ErrorAck ack;
  ack.type = in.U32();
  ack.reason = in.U32();
  // Done is false both when the body is short (the reader failed) and when bytes are left over, so
  // only exactly 8 bytes parse.
  if (!in.Done()) return std::nullopt;
  return ack;
}

}  // namespace packet
