/*
 * Tests the bounds-checked little-endian helpers that store or load an unsigned value of a given
 * width at an offset in a byte array. A field fits only when offset plus width stays within the
 * array. A store that does not fit returns false and writes nothing, and a load that does not fit
 * returns 0.
 */
#include "talk_base/wire/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace packet {
namespace {

TEST(LittleEndian, FieldsAtAnOffsetStayInsideTheBytes) {
  struct Case {
    std::size_t offset;
    std::size_t width;
    bool fits;
  };
  // Offset 8 with width 0 is an empty field at the very end, which still fits.
  const Case cases[] = {
      {0, 8, true},
      {4, 4, true},   // ends exactly at the end
      {5, 4, false},  // one byte past it
      {8, 0, true},
      {9, 0, false},
      {std::numeric_limits<std::size_t>::max(), 4, false},  // no wrap-around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.width);
    std::array<std::uint8_t, 8> bytes{};
    EXPECT_EQ(StoreLittleAt(bytes, c.offset, c.width, 0x0102030405060708ull), c.fits);
    if (!c.fits) {
      EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{}));
      // The load reads from all ones, so a 0 can only mean it was refused.
      EXPECT_EQ(LoadLittleAt(std::array<std::uint8_t, 8>{1, 1, 1, 1, 1, 1, 1, 1}, c.offset, c.width), 0u);
    }
  }
}

TEST(LittleEndian, LowByteFirstAndBackAgain) {
  std::array<std::uint8_t, 10> bytes{};
  ASSERT_TRUE(StoreLittleAt(bytes, 1, 4, 0xA1B2C3D4));
  ASSERT_TRUE(StoreLittleAt(bytes, 5, 2, 0x1234));
  // The low byte comes first: 0xA1B2C3D4 is stored as D4 C3 B2 A1 from offset 1.
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 10>{0, 0xD4, 0xC3, 0xB2, 0xA1, 0x34, 0x12, 0, 0, 0}));
  EXPECT_EQ(LoadLittleAt(bytes, 1, 4), 0xA1B2C3D4u);
  EXPECT_EQ(LoadLittleAt(bytes, 5, 2), 0x1234u);
  // LoadLittle reads the whole span. The six bytes from offset 1 combine both fields, with the
  // 2-byte one as the high bytes.
  EXPECT_EQ(LoadLittle(std::span(bytes).subspan(1, 6)), 0x1234A1B2C3D4u);
}

}  // namespace
}  // namespace packet
