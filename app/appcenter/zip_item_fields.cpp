/*
 * Turns an entry's external attributes, MS-DOS date-time and local extra field into Windows
 * attribute bits and second counts; mktime reads the DOS fields as local time, and a UT block,
 * where present, replaces the times it carries.
 */
#include "app/appcenter/zip_item_fields.h"

#include <algorithm>
#include <ctime>

#include "talk_base/wire/PacketReader.h"

std::uint32_t ZipItemAttributes(std::uint32_t x) {
  std::uint32_t attributes = kZipAttributeNormal;
  // 0x90 is kZipAttributeDirectory plus kZipAttributeNormal, and the other bits add to it, so x =
  // 0x10 with bit 23 clear gives 0x91.
  if ((x & (1u << 30)) != 0 || (x & (1u << 4)) != 0) attributes = 0x90;
  if ((x & (1u << 5)) != 0) attributes += kZipAttributeArchive;
  if ((x & (1u << 1)) != 0) attributes += kZipAttributeHidden;
  if ((x & (1u << 23)) == 0 || (x & 1u) != 0) attributes += kZipAttributeReadOnly;
  if ((x & (1u << 2)) != 0) attributes += kZipAttributeSystem;
  return attributes;
}

std::int64_t DosDateTimeToSeconds(std::uint32_t dos_date_time) {
  const std::uint32_t date = dos_date_time >> 16;
  const std::uint32_t time = dos_date_time & 0xFFFF;
  std::tm tm{};
  // Years count from 1980 in the DOS field and from 1900 in tm, months from 1 and 0, and seconds
  // are stored halved: a field of 29 gives 58.
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>(date & 0x1F);
  tm.tm_hour = static_cast<int>((time >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(time & 0x1F) * 2;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

ZipItemTimes ZipItemTimesOf(std::uint32_t dos_date_time, std::span<const std::uint8_t> extra) {
  ZipItemTimes times;
  times.last_write_s = times.last_access_s = times.creation_s = DosDateTimeToSeconds(dos_date_time);
  std::size_t at = 0;
  // Five bytes are the least a UT block can use (tag, length and flags), and the at > size check
  // below keeps this subtraction from wrapping.
  while (extra.size() - at >= 5) {
    packet::PacketReader block(extra.subspan(at));
    const std::uint16_t tag = block.U16();
    const std::uint16_t length = block.U16();
    if (tag == 0x5455) {  // "UT": a flags byte, then a 32-bit Unix time per flag set
      packet::PacketReader data(extra.subspan(at + 4, std::min<std::size_t>(length, extra.size() - at - 4)));
      const std::uint8_t flags = data.U8();
      std::int64_t* slots[] = {&times.last_write_s, &times.last_access_s, &times.creation_s};
      for (int bit = 0; bit < 3; ++bit) {
        if ((flags & (1u << bit)) == 0) continue;
        const std::int64_t value = data.U32();
        // A value cut off by the block's end leaves the DOS time in that slot.
        if (!data.Failed()) *slots[bit] = value;
      }
      break;
    }
    at += 4 + static_cast<std::size_t>(length);
    if (at > extra.size()) break;
  }
  return times;
}
