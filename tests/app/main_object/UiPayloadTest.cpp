#include "app/main_object/ui_payload.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// Fields are read where the listeners expect them, least significant byte first, and a
// payload the sender cut short reads as if padded with zeros: never past its end.
TEST(UiPayload, ReadsLittleEndianFieldsAndZeroBeyondWhatTheSenderGave) {
  const std::array<std::uint8_t, 12> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0xFE, 0xFF, 0xFF, 0xFF};
  const UiEvent whole("e", "", bytes.data(), bytes.size());
  EXPECT_EQ(ui_payload::U32(whole, 0), 0x04030201u);
  EXPECT_EQ(ui_payload::I64(whole, 0), static_cast<std::int64_t>(0x8807060504030201ull));
  EXPECT_EQ(ui_payload::I32(whole, 8), -2);
  EXPECT_EQ(ui_payload::S8(whole, 7), static_cast<std::int8_t>(0x88));

  const UiEvent cut("e", "", bytes.data(), 6);
  EXPECT_EQ(ui_payload::U32(cut, 4), 0x0605u);          // straddles the end: high bytes zero
  EXPECT_EQ(ui_payload::I64(cut, 0), 0x060504030201);  // likewise
  EXPECT_EQ(ui_payload::U32(cut, 6), 0u);              // starts at the end
  EXPECT_EQ(ui_payload::U32(cut, kUiEventPayloadSize), 0u);
  EXPECT_EQ(ui_payload::U32(cut, static_cast<std::size_t>(-1)), 0u);
}

}  // namespace
