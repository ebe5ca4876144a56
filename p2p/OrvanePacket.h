// The UDP records exchanged with the rendezvous server and with peers: a 28-byte
// little-endian head (command id, total size, request id, clock, sender) and a body
// placed by offset. The bytes are the record; accessors read the head from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "talk_base/net/SocketAddress.h"

namespace p2p {

inline constexpr std::size_t kOrvanePacketHeadSize = 28;  // u32 id, u32 size, u32 request id, u64 clock, u64 user
inline constexpr std::size_t kRequestIdOffset = 8;
inline constexpr std::size_t kClockOffset = 12;
// Anything shorter carries no request id and cannot answer a request.
inline constexpr std::size_t kMinAnswerSize = 20;

inline constexpr std::uint32_t kAddressRegistrationId = 100300;
inline constexpr std::uint32_t kKeepAliveId = 1003060;
inline constexpr std::uint32_t kPeerAddressQueryId = 100320;
inline constexpr std::uint32_t kAddressAnswerId = 100400;
inline constexpr std::uint32_t kPeerAddressAnswerId = 100340;

inline constexpr std::size_t kAddressRegistrationSize = 36;  // head, local IPv4, local port, 2 zero bytes
inline constexpr std::size_t kPeerAddressQuerySize = 44;     // head, peer id, local IPv4, local port, 2 zero bytes
inline constexpr std::size_t kAddressAnswerSize = 34;        // the server's: own public IPv4 and port at 28
inline constexpr std::size_t kPeerAddressAnswerSize = 62;    // the server's answer to a peer query

// One UDP record as bytes; the head's size field is what gets sent.
class _tagOrvanePacket {
 public:
  _tagOrvanePacket() = default;
  explicit _tagOrvanePacket(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // A zeroed record of `size` bytes with its command id, size and sender filled in.
  _tagOrvanePacket(std::uint32_t command_id, std::size_t size, std::uint64_t user_id);

  std::uint32_t CommandId() const { return U32At(0); }
  std::uint32_t Size() const { return U32At(4); }
  std::uint32_t RequestId() const { return U32At(kRequestIdOffset); }
  std::uint64_t Clock() const { return U64At(kClockOffset); }
  std::uint64_t UserId() const { return U64At(20); }
  void SetRequestId(std::uint32_t id) { PutU32(kRequestIdOffset, id); }
  void SetClock(std::uint64_t clock_ns) { PutU64(kClockOffset, clock_ns); }

  // Reads and writes at a byte offset; a field past the end reads 0 and is not written.
  std::uint32_t U32At(std::size_t offset) const;
  std::uint16_t U16At(std::size_t offset) const;
  std::uint64_t U64At(std::size_t offset) const;
  void PutU32(std::size_t offset, std::uint32_t value);
  void PutU16(std::size_t offset, std::uint16_t value);
  void PutU64(std::size_t offset, std::uint64_t value);

  // The bytes to put on the wire: the head's size, never more than the record holds.
  std::span<const std::uint8_t> WireBytes() const;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// An address field: IPv4 and port as little-endian numbers (host order) or as they
// stand on the wire, most significant byte first (network order).
talk_base::SocketAddress AddressInHostOrder(const _tagOrvanePacket& packet, std::size_t ip_offset,
                                            std::size_t port_offset);
talk_base::SocketAddress AddressInNetworkOrder(const _tagOrvanePacket& packet, std::size_t ip_offset,
                                               std::size_t port_offset);
void PutAddressInHostOrder(_tagOrvanePacket& packet, std::size_t ip_offset, std::size_t port_offset,
                           const talk_base::SocketAddress& address);
void PutAddressInNetworkOrder(_tagOrvanePacket& packet, std::size_t ip_offset, std::size_t port_offset,
                              const talk_base::SocketAddress& address);

// A new random request id and the monotonic clock in nanoseconds, as every request and
// stamped record carries them.
void StampPacket(_tagOrvanePacket& packet);

_tagOrvanePacket BuildAddressRegistration(std::uint64_t user_id, const talk_base::SocketAddress& local);
_tagOrvanePacket BuildKeepAlive(std::uint64_t user_id, const talk_base::SocketAddress& local);
_tagOrvanePacket BuildPeerAddressQuery(std::uint64_t user_id, std::uint64_t peer_id,
                                       const talk_base::SocketAddress& local);

struct PeerAddressAnswer {
  std::uint64_t peer_id = 0;
  talk_base::SocketAddress own_public;
  talk_base::SocketAddress peer_local;
  talk_base::SocketAddress peer_public;
};
// Null when the record is shorter than its layout.
std::optional<PeerAddressAnswer> ParsePeerAddressAnswer(const _tagOrvanePacket& answer);
std::optional<talk_base::SocketAddress> ParseAddressAnswer(const _tagOrvanePacket& answer);

}  // namespace p2p
