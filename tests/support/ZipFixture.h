// ZIP archives made at test time, byte by byte: stored and deflated entries, any name
// bytes and flags, Unix mode bits, extended timestamps, data before the archive, a
// comment, and the faults a reader must catch (a wrong CRC-32, data cut short, sizes
// that lie).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct ZipFixtureEntry {
  std::string name;  // the archive's bytes, as they stand
  std::string data;
  bool deflate = false;
  bool utf8_flag = false;
  // Central external attributes; the default has Unix mode bits (0644 file) set.
  std::uint32_t external_attributes = 0100644u << 16;
  std::uint32_t dos_date_time = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  std::string local_extra;                            // e.g. ExtendedTime()
  bool bad_crc = false;                               // the CRC-32 of the data, plus one
  // Keeps only this many bytes of the compressed data (sizes declared for those bytes,
  // the uncompressed size and CRC still those of the whole data).
  std::optional<std::size_t> cut_data_to;
  // Declares this uncompressed size in place of the real one.
  std::optional<std::uint32_t> declared_size;
};

class ZipFixture {
 public:
  ZipFixture& Add(ZipFixtureEntry entry);
  ZipFixture& File(const std::string& name, const std::string& data, bool deflate = false);
  ZipFixture& Prefix(const std::string& bytes);
  ZipFixture& Comment(const std::string& text);
  // Makes the end record give these disk numbers (a multi-disk archive).
  ZipFixture& Disks(std::uint16_t disk, std::uint16_t directory_disk);

  std::string Bytes() const;
  // Writes Bytes() to the file and returns its path.
  std::string WriteTo(const std::string& path) const;

  // A "UT" block of a local extra field: the flags say which times follow.
  static std::string ExtendedTime(std::optional<std::uint32_t> modified, std::optional<std::uint32_t> accessed,
                                  std::optional<std::uint32_t> created);
  // Raw deflate (no zlib header), as the archive keeps it.
  static std::string Deflate(const std::string& data);

 private:
  std::vector<ZipFixtureEntry> entries_;
  std::string prefix_;
  std::string comment_;
  std::uint16_t disk_ = 0;
  std::uint16_t directory_disk_ = 0;
};

}  // namespace test_support
