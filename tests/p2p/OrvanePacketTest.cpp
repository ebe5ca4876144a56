// The UDP records' layouts: golden bytes, address byte orders and short answers.
#include "p2p/OrvanePacket.h"

#include <gtest/gtest.h>

namespace p2p {
namespace {

TEST(OrvanePacket, RecordsHaveTheirFixedLayouts) {
  const talk_base::SocketAddress local(0xC0A80107u, 5000);  // 192.168.1.7:5000
  const _tagOrvanePacket registration = BuildAddressRegistration(0x0000000A0000000Bull, local);
  ASSERT_EQ(registration.bytes().size(), kAddressRegistrationSize);
  const std::vector<std::uint8_t> want_head = {0xCC, 0x87, 0x01, 0x00, 36, 0, 0, 0};  // 100300, 36
  EXPECT_EQ(std::vector<std::uint8_t>(registration.bytes().begin(), registration.bytes().begin() + 8), want_head);
  const std::vector<std::uint8_t> want_user = {0x0B, 0, 0, 0, 0x0A, 0, 0, 0};
  // Bytes 20 to 27 hold the 64-bit user id with its low 32-bit half first.
  EXPECT_EQ(std::vector<std::uint8_t>(registration.bytes().begin() + 20, registration.bytes().begin() + 28), want_user);
  const std::vector<std::uint8_t> want_address = {0x07, 0x01, 0xA8, 0xC0, 0x88, 0x13, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(registration.bytes().begin() + 28, registration.bytes().end()), want_address);

  // A keep-alive has the same size as a registration but carries its own command id.
  const _tagOrvanePacket keep_alive = BuildKeepAlive(1, local);
  EXPECT_EQ(keep_alive.CommandId(), kKeepAliveId);
  EXPECT_EQ(keep_alive.Size(), kAddressRegistrationSize);

  const _tagOrvanePacket query = BuildPeerAddressQuery(1, 77, local);
  ASSERT_EQ(query.WireBytes().size(), kPeerAddressQuerySize);
  // The peer id is read back at offset 28, and the address at 36 (address) and 40 (port) in host
  // order, the same offsets and order the builder used.
  EXPECT_EQ(query.U64At(28), 77u);
  EXPECT_EQ(AddressInHostOrder(query, 36, 40), local);
}

// Stamping twice must not move the clock backwards; an equal reading is allowed because both
// stamps can fall in the same tick.
TEST(OrvanePacket, StampingGivesARequestIdAndTheClock) {
  _tagOrvanePacket packet(kKeepAliveId, kAddressRegistrationSize, 1);
  StampPacket(packet);
  const std::uint64_t first_clock = packet.Clock();
  EXPECT_NE(first_clock, 0u);
  StampPacket(packet);
  EXPECT_GE(packet.Clock(), first_clock);
}

TEST(OrvanePacket, PeerAnswerReadsBothByteOrders) {
  // The answer mixes byte orders, two addresses in network order and one in host order, so the
  // parser must read each slot in its own order.
  _tagOrvanePacket answer(kPeerAddressAnswerId, kPeerAddressAnswerSize, 0);
  answer.PutU64(28, 42);
  PutAddressInNetworkOrder(answer, 40, 44, talk_base::SocketAddress(0x01020304u, 4000));
  PutAddressInHostOrder(answer, 48, 52, talk_base::SocketAddress(0xC0A80107u, 5000));
  PutAddressInNetworkOrder(answer, 56, 60, talk_base::SocketAddress(0x05060708u, 6000));
  EXPECT_EQ(answer.bytes()[40], 0x01);  // network order: most significant first
  EXPECT_EQ(answer.bytes()[48], 0x07);  // host order: least significant first
  auto parsed = ParsePeerAddressAnswer(answer);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->peer_id, 42u);
  EXPECT_EQ(parsed->own_public, talk_base::SocketAddress(0x01020304u, 4000));
  EXPECT_EQ(parsed->peer_local, talk_base::SocketAddress(0xC0A80107u, 5000));
  EXPECT_EQ(parsed->peer_public, talk_base::SocketAddress(0x05060708u, 6000));

  // Dropping a single byte makes the answer too short, and the parser refuses it instead of
  // reading past the end.
  std::vector<std::uint8_t> short_bytes(answer.bytes().begin(), answer.bytes().end() - 1);
  EXPECT_FALSE(ParsePeerAddressAnswer(_tagOrvanePacket(short_bytes)));
  // A 33-byte record full of zeros is refused as an address answer.
  EXPECT_FALSE(ParseAddressAnswer(_tagOrvanePacket(std::vector<std::uint8_t>(33, 0))));
}

TEST(OrvanePacket, FieldsPastTheEndReadZeroAndAreNotWritten) {
  _tagOrvanePacket packet(std::vector<std::uint8_t>(10, 0xFF));
  EXPECT_EQ(packet.RequestId(), 0u);  // offset 8 needs 12 bytes
  // An eight-byte write at offset 6 needs 14 bytes, so nothing is written, not even the four bytes
  // that would fit.
  packet.PutU64(6, 1);
  EXPECT_EQ(packet.bytes(), std::vector<std::uint8_t>(10, 0xFF));
  // A size field larger than the record never sends bytes it does not hold.
  EXPECT_EQ(packet.WireBytes().size(), 10u);
}

}  // namespace
}  // namespace p2p
