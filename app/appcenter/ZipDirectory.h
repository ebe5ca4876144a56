// The central directory of a ZIP archive: finds the end record, walks the central file
// headers one by one, checks an entry's local header against its central one and opens
// the entry's data for reading. Codes: 0, -1 I/O (end record not found included), -100
// end of the list, -102 bad call, -103 bad archive, -104 out of memory or over the size
// limit, -105 CRC mismatch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/appcenter/ZipEntryReader.h"
#include "app/appcenter/ZipSource.h"

inline constexpr int kZipOk = 0;
inline constexpr int kZipIoError = -1;
inline constexpr int kZipEndOfList = -100;
inline constexpr int kZipParamError = -102;
inline constexpr int kZipBadArchive = -103;
inline constexpr int kZipTooLarge = -104;
inline constexpr int kZipCrcError = -105;

// What one entry may declare before anything is reserved or written for it.
struct ZipLimits {
  std::uint32_t max_entry_bytes = 64u << 20;
  std::uint64_t max_total_bytes = 512ull << 20;  // summed over what one reader unpacks
};

struct ZipCentralHeader {
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t dos_date_time = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint16_t name_length = 0;
  std::uint16_t extra_length = 0;
  std::uint16_t comment_length = 0;
  std::uint16_t disk_start = 0;
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
  std::uint32_t local_header_offset = 0;
  std::string name;  // the archive's bytes, not converted
};

inline constexpr std::uint16_t kZipFlagDataDescriptor = 1u << 3;
inline constexpr std::uint16_t kZipFlagUtf8 = 1u << 11;

// Lives on the thread that reads the archive.
class ZipDirectory {
 public:
  ZipDirectory(std::unique_ptr<ZipSource> source, ZipLimits limits);
  ~ZipDirectory();

  // Finds the end record and the first entry; on failure the source is closed.
  int Open();
  std::uint16_t entry_count() const { return entry_count_; }
  std::int64_t bytes_before() const { return bytes_before_; }
  int GoToFirst();
  int GoToNext();
  bool current_valid() const { return current_valid_; }
  int current_index() const { return current_index_; }
  const ZipCentralHeader& current() const { return current_; }

  // The current entry's local header agrees with its central one; gives where its local
  // extra field lies (from the start of the source) and its length.
  int CheckLocalHeader(std::int64_t* extra_position, std::uint16_t* extra_length);
  // Exactly length bytes at a position from the start of the source.
  int ReadAt(std::int64_t position, void* buffer, std::size_t length);

  int OpenEntry();
  // Bytes read, 0 at the end, negative on an error (see ZipEntryReader::Read).
  int ReadEntry(void* buffer, std::size_t length);
  // -105 when the whole entry was read and its CRC-32 differs; frees the reader.
  int CloseEntry();
  bool entry_open() const { return reader_ != nullptr; }

  void Close();

 private:
  int FindEndRecord(std::int64_t* position);
  int ReadCentralHeader();

  std::unique_ptr<ZipSource> source_;
  ZipLimits limits_;
  std::uint16_t entry_count_ = 0;
  std::int64_t bytes_before_ = 0;   // archive data may follow other data (a self-extractor)
  std::int64_t end_record_position_ = 0;
  std::uint32_t directory_size_ = 0;
  std::uint32_t directory_offset_ = 0;
  int current_index_ = 0;
  std::int64_t current_position_ = 0;  // of the current central header, from directory_offset_'s origin
  bool current_valid_ = false;
  ZipCentralHeader current_;
  std::unique_ptr<ZipEntryReader> reader_;  // the open entry, or null
};
