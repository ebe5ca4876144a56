/*
 * Builds and reads fixed-layout UDP records over a byte vector. The constructor zero-fills at
 * least the head and writes the command id, size and sender. Builders then place fields at fixed
 * offsets, and parsers check the length before reading. Local addresses are written as
 * little-endian numbers, while the public addresses in server answers are read in network order.
 */
#include "p2p/OrvanePacket.h"

#include <algorithm>

#include "talk_base/base/byte_order.h"
#include "talk_base/base/clock.h"
#include "talk_base/base/helpers.h"
#include "talk_base/wire/little_endian.h"

namespace p2p {

_tagOrvanePacket::_tagOrvanePacket(std::uint32_t command_id, std::size_t size, std::uint64_t user_id)
    : bytes_(std::max(size, kOrvanePacketHeadSize), 0) {
  PutU32(0, command_id);
  PutU32(4, static_cast<std::uint32_t>(bytes_.size()));
  PutU64(20, user_id);
}

std::uint32_t _tagOrvanePacket::U32At(std::size_t offset) const {
  return static_cast<std::uint32_t>(packet::LoadLittleAt(bytes_, offset, 4));
}
std::uint16_t _tagOrvanePacket::U16At(std::size_t offset) const {
  return static_cast<std::uint16_t>(packet::LoadLittleAt(bytes_, offset, 2));
}
std::uint64_t _tagOrvanePacket::U64At(std::size_t offset) const { return packet::LoadLittleAt(bytes_, offset, 8); }
void _tagOrvanePacket::PutU32(std::size_t offset, std::uint32_t value) { packet::StoreLittleAt(bytes_, offset, 4, value); }
void _tagOrvanePacket::PutU16(std::size_t offset, std::uint16_t value) { packet::StoreLittleAt(bytes_, offset, 2, value); }
void _tagOrvanePacket::PutU64(std::size_t offset, std::uint64_t value) { packet::StoreLittleAt(bytes_, offset, 8, value); }

std::span<const std::uint8_t> _tagOrvanePacket::WireBytes() const {
  // If the head claims 100 bytes but only 62 arrived, 62 are sent. A size field of 20 in a 36-byte
  // record sends just 20.
  const std::size_t size = std::min<std::size_t>(Size(), bytes_.size());
  return {bytes_.data(), size};
}

talk_base::SocketAddress AddressInHostOrder(const _tagOrvanePacket& packet, std::size_t ip_offset,
                                            std::size_t port_offset) {
  return talk_base::SocketAddress(packet.U32At(ip_offset), packet.U16At(port_offset));
}

talk_base::SocketAddress AddressInNetworkOrder(const _tagOrvanePacket& packet, std::size_t ip_offset,
                                               std::size_t port_offset) {
  // The little-endian load reverses the wire bytes, and the swap restores them. Bytes C0 A8 00 01
  // load as 0x0100A8C0 and swap to 0xC0A80001, which is 192.168.0.1.
  return talk_base::SocketAddress(talk_base::ByteSwap32(packet.U32At(ip_offset)), talk_base::ByteSwap16(packet.U16At(port_offset)));
}

void PutAddressInHostOrder(_tagOrvanePacket& packet, std::size_t ip_offset, std::size_t port_offset,
                           const talk_base::SocketAddress& address) {
  packet.PutU32(ip_offset, address.IPv4Number());
  packet.PutU16(port_offset, address.Port());
}

void PutAddressInNetworkOrder(_tagOrvanePacket& packet, std::size_t ip_offset, std::size_t port_offset,
                              const talk_base::SocketAddress& address) {
  packet.PutU32(ip_offset, talk_base::ByteSwap32(address.IPv4Number()));
  packet.PutU16(port_offset, talk_base::ByteSwap16(address.Port()));
}

void StampPacket(_tagOrvanePacket& packet) {
  const std::uint64_t now_ns = talk_base::ClockNanoseconds();
  auto id = talk_base::NewRandomId32();
  // A failed random source must not stop a transfer; a request manager keeps ids unique.
  packet.SetRequestId(id.ok() ? id.value() : static_cast<std::uint32_t>(now_ns));
  packet.SetClock(now_ns);
}

_tagOrvanePacket BuildAddressRegistration(std::uint64_t user_id, const talk_base::SocketAddress& local) {
  _tagOrvanePacket packet(kAddressRegistrationId, kAddressRegistrationSize, user_id);
  // IPv4 at 28-31, port at 32-33, and bytes 34-35 left zero.
  PutAddressInHostOrder(packet, 28, 32, local);
  return packet;
}

_tagOrvanePacket BuildKeepAlive(std::uint64_t user_id, const talk_base::SocketAddress& local) {
  // The same layout and size as a registration; only the command id differs.
  _tagOrvanePacket packet(kKeepAliveId, kAddressRegistrationSize, user_id);
  PutAddressInHostOrder(packet, 28, 32, local);
  return packet;
}

_tagOrvanePacket BuildPeerAddressQuery(std::uint64_t user_id, std::uint64_t peer_id,
                                       const talk_base::SocketAddress& local) {
  _tagOrvanePacket packet(kPeerAddressQueryId, kPeerAddressQuerySize, user_id);
  // Peer id at 28-35, IPv4 at 36-39, port at 40-41, and bytes 42-43 zero, for 44 in all.
  packet.PutU64(28, peer_id);
  PutAddressInHostOrder(packet, 36, 40, local);
  return packet;
}

std::optional<PeerAddressAnswer> ParsePeerAddressAnswer(const _tagOrvanePacket& answer) {
  // Only the length is checked, not the command id. Bytes 36-39 are not read. The peer's local
  // address is in host order; both public addresses are in network order.
  if (answer.bytes().size() < kPeerAddressAnswerSize) return std::nullopt;
  PeerAddressAnswer out;
  out.peer_id = answer.U64At(28);
  out.own_public = AddressInNetworkOrder(answer, 40, 44);
  out.peer_local = AddressInHostOrder(answer, 48, 52);
  out.peer_public = AddressInNetworkOrder(answer, 56, 60);
  return out;
}

std::optional<talk_base::SocketAddress> ParseAddressAnswer(const _tagOrvanePacket& answer) {
  // The public IPv4 is at 28 and the port at 32, so at least 34 bytes are needed.
  if (answer.bytes().size() < kAddressAnswerSize) return std::nullopt;
  return AddressInNetworkOrder(answer, 28, 32);
}

}  // namespace p2p
