// What an archive entry's central header and local extra field say about the file it
// holds: Windows attribute bits and times in seconds since 1970.
#pragma once

#include <cstdint>
#include <span>

inline constexpr std::uint32_t kZipAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kZipAttributeHidden = 0x2;
inline constexpr std::uint32_t kZipAttributeSystem = 0x4;
inline constexpr std::uint32_t kZipAttributeDirectory = 0x10;
inline constexpr std::uint32_t kZipAttributeArchive = 0x20;
inline constexpr std::uint32_t kZipAttributeNormal = 0x80;

struct ZipItemTimes {
  std::int64_t last_access_s = 0;
  std::int64_t creation_s = 0;
  std::int64_t last_write_s = 0;
};

// From the external attributes. Entries written without Unix mode bits (bit 23 clear)
// come out read-only.
std::uint32_t ZipItemAttributes(std::uint32_t external);
// The MS-DOS date (high half) and time (low half), read as local time.
std::int64_t DosDateTimeToSeconds(std::uint32_t dos_date_time);
// All three from the DOS date-time, then the first extended-timestamp block ("UT") of
// the local extra field, where present, for the times it carries.
ZipItemTimes ZipItemTimesOf(std::uint32_t dos_date_time, std::span<const std::uint8_t> local_extra);
