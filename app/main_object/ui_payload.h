// Reading a UI event's payload at the fixed offsets its listeners use: little-endian,
// packed, and bounded by the bytes the sender gave (beyond them everything reads as zero).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/main_object/UiEvent.h"

namespace ui_payload {

std::int64_t I64(const UiEvent& event, std::size_t offset);
std::uint32_t U32(const UiEvent& event, std::size_t offset);
std::int32_t I32(const UiEvent& event, std::size_t offset);
std::int8_t S8(const UiEvent& event, std::size_t offset);
// Up to the first NUL or the end of the payload.
std::string Text(const UiEvent& event, std::size_t offset);
// The 64-bit ids from ids_offset, as many as the signed count at count_offset says but
// no more than the payload holds (and at most max_ids), in decimal joined by commas.
std::string IdList(const UiEvent& event, std::size_t count_offset, std::size_t ids_offset,
                   std::size_t max_ids = kUiEventPayloadSize / 8);

}  // namespace ui_payload
