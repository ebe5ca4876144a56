/*
 * Tests the fixed packet header, the error acknowledgement body and the cursor-style reader and
 * writer. The header is 20 little-endian bytes: command, total length, sequence, then a 64-bit
 * send time stored as its low 32-bit word followed by its high word. PacketReader and PacketWriter
 * advance an offset per field. Once a field would run past the end they are marked failed and stay
 * failed, and reads then yield zero. PacketBytes builds the expected bytes field by field.
 */
#include "talk_base/wire/PacketHeader.h"

#include <gtest/gtest.h>

#include "talk_base/wire/PacketReader.h"
#include "talk_base/wire/PacketWriter.h"
#include "tests/support/PacketBytes.h"

namespace packet {
namespace {

using test_support::PacketBytes;

TEST(PacketHeader, WritesTwentyLittleEndianBytesWithTheTimeLowWordFirst) {
  std::uint8_t out[kPacketHeaderSize] = {};
  ASSERT_TRUE(WritePacketHeader({.command = 1001010, .total_length = 80, .sequence = 7,
                                 .send_time = 0x0000018C'12345678ull},
                                out));
  const std::vector<std::uint8_t> want =
      PacketBytes().U32(1001010).U32(80).U32(7).U32(0x12345678).U32(0x0000018C).Take();
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + sizeof(out)), want);

  const auto back = ReadPacketHeader(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->command, 1001010u);
  EXPECT_EQ(back->total_length, 80u);
  EXPECT_EQ(back->sequence, 7u);
  EXPECT_EQ(back->send_time, 0x0000018C'12345678ull);

  // One byte short of the header is refused both when reading and when writing.
  EXPECT_FALSE(ReadPacketHeader(std::span(out, 19)).has_value());
  EXPECT_FALSE(WritePacketHeader({}, std::span(out, 19)));
}

TEST(PacketHeader, NewPacketIsZeroFilledAndStampingTouchesOnlySequenceAndTime) {
  // NewPacket fills in command and length and zeroes the rest. Stamping then adds sequence and
  // time and leaves the 8 body bytes (28 - 20) zero.
  std::vector<std::uint8_t> packet = NewPacket(1012010, 28);
  ASSERT_EQ(packet.size(), 28u);
  ASSERT_TRUE(StampPacketHeader(packet, 3, 1700000000123ull));
  const std::vector<std::uint8_t> want =
      PacketBytes().U32(1012010).U32(28).U32(3).U64(1700000000123ull).Zeros(8).Take();
  EXPECT_EQ(packet, want);
  EXPECT_EQ(NewPacket(1100000, 4).size(), kPacketHeaderSize);  // never shorter than its header
}

TEST(ErrorAck, ReadsTypeAndReasonFromExactlyEightBytes) {
  const auto body = PacketBytes().U32(2).U32(21).Take();
  const auto ack = ParseErrorAck(body);
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->type, 2u);
  EXPECT_EQ(ack->reason, 21u);
  // The body must be exactly 8 bytes: 7 is refused, and so is 9.
  EXPECT_FALSE(ParseErrorAck(std::span(body).first(7)).has_value());
  EXPECT_FALSE(ParseErrorAck(PacketBytes().U32(1).U32(2).U8(0).Take()).has_value());
}

TEST(PacketReader, StaysFailedAfterAnOverrunAndReadsZeros) {
  // The bytes are 5, then "abc" in a 4-byte field, then one byte.
  const auto bytes = PacketBytes().U32(5).Text("abc", 4).U8(9).Take();
  PacketReader in(bytes);
  EXPECT_EQ(in.U32(), 5u);
  // FixedText stops at the zero padding.
  EXPECT_EQ(in.FixedText(4), "abc");
  EXPECT_EQ(in.U64(), 0u);  // only one byte left: fails, and stays failed
  EXPECT_TRUE(in.Failed());
  EXPECT_EQ(in.U8(), 0u);
  // Done stays false after a failure.
  EXPECT_FALSE(in.Done());

  PacketReader leftover(bytes);
  leftover.U32();
  // Done needs every byte consumed; here 5 bytes remain.
  EXPECT_FALSE(leftover.Done());
}

TEST(PacketReader, FullFieldHasNoTerminator) {
  const auto bytes = PacketBytes().Text("0123456789", 10).U8(0x41).Take();
  PacketReader in(bytes);
  EXPECT_EQ(in.FixedText(10), "0123456789");  // not run on into the next field
  EXPECT_EQ(in.U8(), 0x41);
  EXPECT_TRUE(in.Done());
}

TEST(PacketWriter, CutsAndPadsTextAndRefusesToRunPastTheEnd) {
  std::uint8_t out[12];
  std::fill(std::begin(out), std::end(out), 0xEE);
  PacketWriter w(out);
  // Longer text is cut to its 5-byte field and shorter text is zero-padded to 4, so the offset
  // reaches 9.
  w.FixedText("toolongtext", 5);
  w.FixedText("ab", 4);
  EXPECT_EQ(w.Offset(), 9u);
  w.U32(1);  // 3 bytes left: nothing written
  EXPECT_TRUE(w.Failed());
  const std::vector<std::uint8_t> want = {'t', 'o', 'o', 'l', 'o', 'a', 'b', 0, 0, 0xEE, 0xEE, 0xEE};
  // The last three bytes keep their fill, showing that the refused U32 wrote nothing.
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 12), want);

  PacketWriter seek(out);
  // Seek moves the offset for the next write. 8 + 4 ends exactly at the end of the 12 bytes, while
  // 13 lies beyond it and fails.
  seek.Seek(8);
  seek.U32(0x01020304);
  EXPECT_FALSE(seek.Failed());
  // The low byte of 0x01020304 lands first.
  EXPECT_EQ(out[8], 0x04);
  seek.Seek(13);
  EXPECT_TRUE(seek.Failed());
}

}  // namespace
}  // namespace packet
