// Reads a ZIP archive (a file by name, an open descriptor or a memory block) and unpacks
// its entries to files below a base folder the caller names, to an open descriptor or
// into memory, inflating deflated entries and checking every CRC-32. Entry names are
// UTF-8 where the archive says so, GBK otherwise; a name that does not convert, or that
// would lead outside the base folder, is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/appcenter/ZipDirectory.h"
#include "app/appcenter/zip_item_fields.h"

// Results of the reader's calls; Open may also give a code of ZipDirectory.h.
inline constexpr int kZipResultOk = 0;
inline constexpr int kZipResultDuplicateFailed = 0x00000100;  // the given descriptor
inline constexpr int kZipResultCannotCreate = 0x00000200;     // a file or folder, or a refused name
inline constexpr int kZipResultWriteError = 0x00000400;       // reading or writing an entry, a bad CRC included
inline constexpr int kZipResultMore = 0x00000600;             // into memory: call again for more
inline constexpr int kZipResultCorrupt = 0x00000700;          // headers disagree, or a name that does not convert
inline constexpr int kZipResultExtraField = 0x00000800;       // the local extra field cannot be read
inline constexpr int kZipResultBadArguments = 0x00010000;     // index out of range
inline constexpr int kZipResultNotSeekable = 0x02000000;      // a descriptor that cannot seek
inline constexpr int kZipResultInflateFailed = 0x05000000;    // into memory: bad, cut or oversized data

// Names longer than this many UTF-16 characters are refused, never cut.
inline constexpr std::size_t kZipMaxNameLength = 259;

struct ZipItem {
  int index = 0;     // for GetItem(-1): the number of entries
  std::string name;  // UTF-8
  std::uint32_t attributes = 0;
  ZipItemTimes times;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;

  // A folder entry: by its attributes, or by a name that ends in a separator.
  bool IsFolder() const {
    return (attributes & kZipAttributeDirectory) != 0 || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
  }
};

// One archive open for reading; used by one thread at a time.
class ZipReader {
 public:
  // Null on failure, with the reason in *result. base_folder is where UnzipItem puts
  // files by name; the process's working folder is never read or changed.
  static std::unique_ptr<ZipReader> Open(const std::string& path, const std::string& base_folder, int* result,
                                         ZipLimits limits = {});
  // The caller keeps its descriptor; the reader reads from its own duplicate.
  static std::unique_ptr<ZipReader> Open(int fd, const std::string& base_folder, int* result, ZipLimits limits = {});
  // The caller keeps the bytes alive while the reader lives.
  static std::unique_ptr<ZipReader> Open(std::span<const std::uint8_t> bytes, const std::string& base_folder,
                                         int* result, ZipLimits limits = {});
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Index -1: the entry count in item->index. 0 .. count-1: that entry.
  int GetItem(int index, ZipItem* item);
  // Creates the file `name` (or, for a folder entry, the folders) below the base folder.
  // The file appears complete or not at all, replacing one of that name.
  int UnzipItem(int index, const std::string& name);
  // Writes the entry at the open descriptor's position; the caller keeps the descriptor.
  int UnzipItem(int index, int fd);
  // The next piece of the entry into buffer: kZipResultMore while pieces come (with
  // their size in *produced), then 0 once the whole entry was read and its CRC matched.
  int UnzipItem(int index, std::span<std::uint8_t> buffer, std::size_t* produced);
  int Close();

 private:
  ZipReader(std::unique_ptr<ZipSource> source, std::string base_folder, ZipLimits limits);
  static std::unique_ptr<ZipReader> Finish(std::unique_ptr<ZipSource> source, const std::string& base_folder,
                                           int* result, ZipLimits limits);
  int WalkTo(int index);
  void CloseMemoryEntry();
  // Opens the entry and hands each piece to sink, counting it against the limits; then
  // the CRC-32 is checked. False on any failure.
  template <class Sink>
  bool CopyEntry(Sink&& sink);
  int UnzipToFile(const ZipItem& item, const std::string& path);

  ZipDirectory directory_;
  std::string base_folder_;
  ZipLimits limits_;
  std::uint64_t unpacked_bytes_ = 0;  // what this reader produced, against limits_.max_total_bytes
  int memory_index_ = -1;             // the entry being read into memory in pieces, or -1
  int cached_index_ = -1;
  ZipItem cached_;
};
