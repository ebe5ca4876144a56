// The data of one archive entry as it is read: stored bytes copied, deflated bytes
// inflated (raw deflate), both counted against the sizes of the central directory and
// summed into a CRC-32 that is compared once everything has been read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ZipSource;

inline constexpr int kZipMethodStored = 0;
inline constexpr int kZipMethodDeflated = 8;
inline constexpr std::size_t kZipInputBufferSize = 16384;

// Used by the thread that reads the archive.
class ZipEntryReader {
 public:
  struct Entry {
    int method = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::int64_t data_position = 0;  // from the start of the source
  };

  ZipEntryReader(ZipSource& source, const Entry& entry);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // False when the inflate state cannot be made.
  bool Init();
  // Bytes produced, at most length and never past the declared size; 0 once everything
  // has been read; -1 when the source fails or the data is not what the entry declares:
  // bad deflate data, or data that ends before the declared size (a cut entry).
  int Read(void* buffer, std::size_t length);
  bool AllRead() const { return uncompressed_left_ == 0; }
  // The CRC-32 of what was read equals the declared one.
  bool CrcMatches() const { return crc_ == entry_.crc32; }

 private:
  struct Inflater;
  bool FillInput();

  ZipSource& source_;  // the walker's, which outlives this reader
  Entry entry_;
  std::vector<std::uint8_t> input_;
  std::size_t input_at_ = 0;     // next unused byte of input_
  std::size_t input_end_ = 0;    // bytes of input_ that hold data
  std::int64_t read_position_;   // next compressed byte to fetch
  std::uint32_t compressed_left_;
  std::uint32_t uncompressed_left_;
  std::uint32_t crc_ = 0;
  bool failed_ = false;          // sticky
  bool stream_ended_ = false;    // the deflate stream said it was complete
  std::unique_ptr<Inflater> inflater_;  // deflated entries only
};
