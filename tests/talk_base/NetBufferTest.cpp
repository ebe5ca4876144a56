/*
 * Checks NetBuffer, a byte buffer with a read position and a write end: Write calls append values
 * in the byte order chosen at construction and Read calls take them back, failing without
 * consuming anything when too few unread bytes remain. Further tests pin down when storage is
 * compacted in place or grown and by how much, the refusal of lengths that would overflow, Clear,
 * and the constructor that copies given bytes.
 */
#include "talk_base/net/NetBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace talk_base {
namespace {

// Copies only the bytes between the read position and the write end.
std::vector<std::uint8_t> Unread(const NetBuffer& b) {
  return std::vector<std::uint8_t>(b.ReadPointer(), b.ReadPointer() + b.Remaining());
}

TEST(NetBuffer, WritesAndReadsInEachByteOrder) {
  struct Case {
    NetBuffer::ByteOrder order;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {NetBuffer::ORDER_NETWORK, {0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0xAB, 0xCD}},
      {NetBuffer::ORDER_HOST, {0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0xCD, 0xAB}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    NetBuffer b(c.order);
    ASSERT_TRUE(b.WriteU32(0x01020304));
    ASSERT_TRUE(b.WriteU64(0x1112131415161718ull));
    ASSERT_TRUE(b.WriteU16(0xABCD));
    EXPECT_EQ(Unread(b), c.bytes);
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::uint16_t u16 = 0;
    ASSERT_TRUE(b.ReadU32(&u32));
    ASSERT_TRUE(b.ReadU64(&u64));
    ASSERT_TRUE(b.ReadU16(&u16));
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(u64, 0x1112131415161718ull);
    EXPECT_EQ(u16, 0xABCD);
    EXPECT_EQ(b.Remaining(), 0u);
  }
}

TEST(NetBuffer, ShortReadsFailAndConsumeNothing) {
  const std::uint8_t three[] = {1, 2, 3};
  // The constructor copies the three bytes and sizes the storage to exactly that.
  NetBuffer b(three, sizeof(three));
  EXPECT_EQ(b.Capacity(), 3u);
  std::uint32_t u32 = 0xDEADBEEF;
  std::uint64_t u64 = 0;
  std::string text = "keep";
  std::uint8_t raw[4] = {};
  // A failed read leaves its destination as it was; none of the failures below move the read
  // position either.
  EXPECT_FALSE(b.ReadU32(&u32));
  EXPECT_EQ(u32, 0xDEADBEEFu);
  EXPECT_FALSE(b.ReadU64(&u64));
  EXPECT_FALSE(b.ReadText(&text, 4));
  EXPECT_EQ(text, "keep");
  EXPECT_FALSE(b.ReadRaw(raw, 4));
  EXPECT_FALSE(b.Skip(4));
  // A null destination fails even though a byte is available to read.
  EXPECT_FALSE(b.ReadU8(nullptr));
  EXPECT_EQ(b.Remaining(), 3u);
  std::uint8_t u8 = 0;
  ASSERT_TRUE(b.ReadU8(&u8));
  EXPECT_EQ(u8, 1);
}

TEST(NetBuffer, ReadTextAppendsToWhatTheStringHolds) {
  NetBuffer b;
  ASSERT_TRUE(b.WriteText("world!"));
  std::string text = "hello ";
  // Five bytes are appended to the existing text, leaving the final "!" unread.
  ASSERT_TRUE(b.ReadText(&text, 5));
  EXPECT_EQ(text, "hello world");
  EXPECT_EQ(b.Remaining(), 1u);
}

TEST(NetBuffer, CompactsInPlaceWhenTheUnreadBytesFit) {
  NetBuffer b;
  const std::vector<std::uint8_t> full(4096, 0x5A);
  ASSERT_TRUE(b.WriteRaw(full.data(), full.size()));
  ASSERT_TRUE(b.Skip(4000));
  const std::uint32_t changes = b.ChangeCount();
  // After skipping 4000 of 4096 bytes, 96 remain; 96 + 8 = 104 fits in the 4096 already held, so
  // the unread bytes move to the front instead of the storage growing, with the new value starting
  // at offset 96.
  ASSERT_TRUE(b.WriteU64(0x0102030405060708ull));
  EXPECT_EQ(b.Capacity(), 4096u);
  EXPECT_EQ(b.ChangeCount(), changes + 1);
  EXPECT_EQ(b.Remaining(), 104u);
  EXPECT_EQ(b.ReadPointer()[95], 0x5A);
  EXPECT_EQ(b.ReadPointer()[96], 0x01);
}

TEST(NetBuffer, GrowsByHalfOrToTheSizeNeeded) {
  NetBuffer full;
  const std::vector<std::uint8_t> bytes(10000, 7);
  ASSERT_TRUE(full.WriteRaw(bytes.data(), 4096));
  ASSERT_TRUE(full.WriteU8(1));
  // A full 4096-byte buffer needing one more byte grows by half, to 6144.
  EXPECT_EQ(full.Capacity(), 6144u);
  EXPECT_EQ(full.Remaining(), 4097u);

  NetBuffer empty;
  ASSERT_TRUE(empty.WriteRaw(bytes.data(), bytes.size()));
  // Growing by half would give only 6144, too little for 10000, so the buffer grows to exactly the
  // size needed.
  EXPECT_EQ(empty.Capacity(), 10000u);
  EXPECT_EQ(Unread(empty), bytes);
}

TEST(NetBuffer, RefusesLengthsWhoseSumWouldWrap) {
  NetBuffer b;
  ASSERT_TRUE(b.WriteU32(42));
  const std::uint8_t byte = 0;
  // Past the cap, and sizes whose 32-bit sum with the unread bytes would wrap small.
  const std::size_t huge[] = {std::size_t{NetBuffer::kMaxCapacity}, std::size_t{0xFFFFFFFF} - 2,
                              std::numeric_limits<std::size_t>::max()};
  for (std::size_t n : huge) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(b.WriteRaw(&byte, n));
    // Asks for n + 4 unless that addition itself overflows size_t, in which case n is used.
    EXPECT_FALSE(b.Grow(n + 4 < n ? n : n + 4));
  }
  EXPECT_EQ(b.Capacity(), 4096u);
  EXPECT_EQ(b.Remaining(), 4u);
  // A length that cannot be held yields an empty buffer with no storage at all.
  NetBuffer refused(&byte, std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(refused.Capacity(), 0u);
  EXPECT_EQ(refused.Remaining(), 0u);
}

TEST(NetBuffer, ClearZeroesAndEmpties) {
  NetBuffer b;
  ASSERT_TRUE(b.WriteU32(0xFFFFFFFF));
  // Kept so the bytes can be checked after Clear, which must zero the storage it keeps.
  const std::uint8_t* storage = b.ReadPointer();
  const std::uint32_t changes = b.ChangeCount();
  b.Clear();
  EXPECT_EQ(b.Remaining(), 0u);
  EXPECT_EQ(b.ChangeCount(), changes + 1);
  EXPECT_EQ(storage[0], 0);
  EXPECT_EQ(storage[3], 0);
}

TEST(NetBuffer, CopyConstructorHoldsTheBytesOrAnEmptyCapacity) {
  const std::uint8_t bytes[] = {9, 8, 7};
  NetBuffer copy(bytes, sizeof(bytes));
  EXPECT_EQ(Unread(copy), std::vector<std::uint8_t>({9, 8, 7}));
  // A null source with a size reserves that much storage but holds no unread bytes; a 4-byte write
  // then fits without growing.
  NetBuffer none(nullptr, 16);
  EXPECT_EQ(none.Capacity(), 16u);
  EXPECT_EQ(none.Remaining(), 0u);
  ASSERT_TRUE(none.WriteU32(1));
  EXPECT_EQ(none.Capacity(), 16u);
}

}  // namespace
}  // namespace talk_base
