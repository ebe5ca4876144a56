/*
 * Reads a ZIP archive's central directory from a ZipSource and opens entries for a ZipEntryReader.
 * Open must run first: it scans backwards for the end record, checks that it describes a
 * single-disk directory lying before it, and positions on the first entry. GoToFirst and GoToNext
 * then move one central header at a time, each read into current_; CheckLocalHeader and OpenEntry
 * work on that current entry. At most one entry is open at a time in reader_, which refers to
 * source_.
 */
#include "app/appcenter/ZipDirectory.h"

#include <algorithm>
#include <array>
#include <span>

#include "talk_base/wire/PacketReader.h"

namespace {

constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::int64_t kMaxCommentLength = 0xFFFF;
constexpr std::size_t kSearchBlock = 1024;
// Deflate turns one bit into at most 258 bytes, so no stream inflates past about 1032
// times its size: an entry that declares more is lying about itself.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

}  // namespace

ZipDirectory::ZipDirectory(std::unique_ptr<ZipSource> source, ZipLimits limits)
    : source_(std::move(source)), limits_(limits) {}

ZipDirectory::~ZipDirectory() = default;

int ZipDirectory::FindEndRecord(std::int64_t* position) {
  if (source_->Seek(0, platform::SeekOrigin::End) != 0) return kZipIoError;
  const std::int64_t size = source_->Position();
  if (size < 0) return kZipIoError;
  // The record with the longest comment the format allows must still be found.
  const std::int64_t max_back = std::min<std::int64_t>(size, kMaxCommentLength + kEndRecordSize);
  // Each read takes kSearchBlock + 4 bytes while the window moves back by only kSearchBlock, so a
  // signature split across two reads is still seen whole in one of them.
  std::array<std::uint8_t, kSearchBlock + 4> block{};
  std::int64_t back = 4;
  while (back < max_back) {
    // Example: a 100-byte file gives max_back = min(100, 65557) = 100, so back jumps from 4 to
    // 100, read_at is 0 and all 100 bytes are read once. A file of 4 bytes or fewer skips the loop
    // and ends as kZipIoError.
    back = std::min<std::int64_t>(back + kSearchBlock, max_back);
    const std::int64_t read_at = size - back;
    const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(back, block.size()));
    if (source_->Seek(read_at, platform::SeekOrigin::Start) != 0 || !source_->ReadExactly(block.data(), length)) {
      return kZipIoError;
    }
    // The scan runs from the last possible start down to 0, and each later read lies further back,
    // so the first match found is the one nearest the end of the file.
    for (std::size_t i = length - 4 + 1; i-- > 0;) {
      if (block[i] == 'P' && block[i + 1] == 'K' && block[i + 2] == 5 && block[i + 3] == 6) {
        *position = read_at + static_cast<std::int64_t>(i);
        return kZipOk;
      }
    }
  }
  // No signature within the searched tail: this is reported with the I/O code, not kZipBadArchive.
  return kZipIoError;
}

int ZipDirectory::Open() {
  std::int64_t record_at = 0;
  int rc = FindEndRecord(&record_at);
  std::array<std::uint8_t, kEndRecordSize> record{};
  // All 22 record bytes at the match must be readable, so a match within the last 21 bytes of the
  // source fails here.
  if (rc == kZipOk && (source_->Seek(record_at, platform::SeekOrigin::Start) != 0 ||
                       !source_->ReadExactly(record.data(), record.size()))) {
    rc = kZipIoError;
  }
  if (rc == kZipOk) {
    packet::PacketReader in(record);
    const std::uint32_t signature = in.U32();  // what the search matched
    const std::uint16_t disk = in.U16();
    const std::uint16_t directory_disk = in.U16();
    const std::uint16_t entries_here = in.U16();
    entry_count_ = in.U16();
    directory_size_ = in.U32();
    directory_offset_ = in.U32();
    // It is the record's position with the source's initial offset added that is compared with the
    // stored directory offset and size.
    const std::int64_t record_in_file = record_at + source_->initial_offset();
    // Refused: a wrong signature, a multi-disk archive, differing entry counts, or a directory
    // that would end after the end record starts.
    if (signature != kEndRecordSignature || disk != 0 || directory_disk != 0 || entries_here != entry_count_ ||
        record_in_file < static_cast<std::int64_t>(directory_offset_) + directory_size_) {
      rc = kZipBadArchive;
    } else {
      // Example: a directory declared at offset 5000 with size 200 and an end record found at 6200
      // gives bytes_before_ = 1000, which is added to every stored offset before reading.
      bytes_before_ = record_in_file - (static_cast<std::int64_t>(directory_offset_) + directory_size_);
      end_record_position_ = record_in_file;
      source_->ClearInitialOffset();
      rc = GoToFirst();
      if (rc == kZipEndOfList) rc = kZipOk;  // an archive with no entries is still one
    }
  }
  // Any failure leaves the source closed, so a failed Open needs no Close.
  if (rc != kZipOk) source_->Close();
  return rc;
}

int ZipDirectory::GoToFirst() {
  current_valid_ = false;
  // With no entries there is no current entry and kZipEndOfList comes back; Open treats that as
  // success.
  if (entry_count_ == 0) return kZipEndOfList;
  current_index_ = 0;
  current_position_ = directory_offset_;
  const int rc = ReadCentralHeader();
  current_valid_ = rc == kZipOk;
  return rc;
}

int ZipDirectory::GoToNext() {
  // Stepping past the last entry, or from an invalid position, leaves the current entry as it is.
  if (!current_valid_ || current_index_ + 1 >= entry_count_) return kZipEndOfList;
  // Example: a header with a 10-byte name, no extra field and no comment is 56 bytes long, so the
  // next header starts 56 bytes later.
  current_position_ += static_cast<std::int64_t>(kCentralHeaderSize) + current_.name_length + current_.extra_length +
                       current_.comment_length;
  ++current_index_;
  const int rc = ReadCentralHeader();
  current_valid_ = rc == kZipOk;
  return rc;
}

int ZipDirectory::ReadCentralHeader() {
  // Every header lies inside the directory the end record describes.
  const std::int64_t directory_end = static_cast<std::int64_t>(directory_offset_) + directory_size_;
  // current_position_ counts from the directory offset's origin, so bounds are compared before
  // bytes_before_ is added for the read.
  if (current_position_ + static_cast<std::int64_t>(kCentralHeaderSize) > directory_end) return kZipBadArchive;
  std::array<std::uint8_t, kCentralHeaderSize> bytes{};
  if (ReadAt(current_position_ + bytes_before_, bytes.data(), bytes.size()) != kZipOk) return kZipIoError;
  packet::PacketReader in(bytes);
  if (in.U32() != kCentralHeaderSignature) return kZipBadArchive;
  ZipCentralHeader h;
  h.version_made_by = in.U16();
  h.version_needed = in.U16();
  h.flags = in.U16();
  h.method = in.U16();
  h.dos_date_time = in.U32();
  h.crc32 = in.U32();
  h.compressed_size = in.U32();
  h.uncompressed_size = in.U32();
  h.name_length = in.U16();
  h.extra_length = in.U16();
  h.comment_length = in.U16();
  h.disk_start = in.U16();
  h.internal_attributes = in.U16();
  h.external_attributes = in.U32();
  h.local_header_offset = in.U32();
  const std::int64_t header_end = current_position_ + static_cast<std::int64_t>(kCentralHeaderSize) + h.name_length +
                                  h.extra_length + h.comment_length;
  if (header_end > directory_end) return kZipBadArchive;
  h.name.resize(h.name_length);  // at most 65535 bytes, and inside the directory
  // Read continues straight after the 46 fixed bytes, where the name lies. The extra field and
  // comment are skipped; their lengths serve only to reach the next header.
  if (h.name_length > 0 && source_->Read(h.name.data(), h.name.size()) != h.name_length) return kZipIoError;
  current_ = std::move(h);
  return kZipOk;
}

int ZipDirectory::ReadAt(std::int64_t position, void* buffer, std::size_t length) {
  if (source_->Seek(position, platform::SeekOrigin::Start) != 0) return kZipIoError;
  return source_->ReadExactly(buffer, length) ? kZipOk : kZipIoError;
}

int ZipDirectory::CheckLocalHeader(std::int64_t* extra_position, std::uint16_t* extra_length) {
  if (!current_valid_) return kZipParamError;
  const std::int64_t at = static_cast<std::int64_t>(current_.local_header_offset) + bytes_before_;
  std::array<std::uint8_t, kLocalHeaderSize> bytes{};
  if (ReadAt(at, bytes.data(), bytes.size()) != kZipOk) return kZipIoError;
  packet::PacketReader in(bytes);
  if (in.U32() != kLocalHeaderSignature) return kZipBadArchive;
  in.U16();  // version needed
  const std::uint16_t flags = in.U16();
  const std::uint16_t method = in.U16();
  in.U32();  // date and time: not compared
  const std::uint32_t crc = in.U32();
  const std::uint32_t compressed = in.U32();
  const std::uint32_t uncompressed = in.U32();
  const std::uint16_t name_length = in.U16();
  const std::uint16_t extra = in.U16();
  // The method must agree with the central header and be one that ZipEntryReader handles.
  if (method != current_.method || (method != kZipMethodStored && method != kZipMethodDeflated)) return kZipBadArchive;
  const bool sizes_follow = (flags & kZipFlagDataDescriptor) != 0;  // written after the data
  // With the data-descriptor flag set, the local CRC and sizes are not final, so only the central
  // values are used.
  if (!sizes_follow && (crc != current_.crc32 || compressed != current_.compressed_size ||
                        uncompressed != current_.uncompressed_size)) {
    return kZipBadArchive;
  }
  // Only the name length is compared, not the name bytes; the position of the extra field depends
  // on that length.
  if (name_length != current_.name_length) return kZipBadArchive;
  *extra_position = at + static_cast<std::int64_t>(kLocalHeaderSize) + name_length;
  *extra_length = extra;
  return kZipOk;
}

int ZipDirectory::OpenEntry() {
  if (!current_valid_) return kZipParamError;
  // Opening an entry while another is open closes the open one, discarding its CRC result.
  if (reader_ != nullptr) (void)CloseEntry();
  std::int64_t extra_at = 0;
  std::uint16_t extra_length = 0;
  if (CheckLocalHeader(&extra_at, &extra_length) != kZipOk) return kZipBadArchive;
  const ZipCentralHeader& h = current_;
  const bool stored = h.method == kZipMethodStored;
  if (stored && h.compressed_size != h.uncompressed_size) return kZipBadArchive;
  // Example: a compressed size of 100 allows at most 101 × 1032 = 104232 declared bytes. The + 1
  // lets an empty compressed size declare up to 1032.
  if (!stored && h.uncompressed_size > (static_cast<std::uint64_t>(h.compressed_size) + 1) * kMaxDeflateRatio) {
    return kZipBadArchive;
  }
  ZipEntryReader::Entry entry;
  entry.method = h.method;
  entry.crc32 = h.crc32;
  entry.compressed_size = h.compressed_size;
  entry.uncompressed_size = h.uncompressed_size;
  entry.data_position = extra_at + extra_length;
  // The data lies before the central directory; anything else overlaps it.
  if (entry.data_position + h.compressed_size > bytes_before_ + static_cast<std::int64_t>(directory_offset_)) {
    return kZipBadArchive;
  }
  // Checked against the declared size before any reader or buffer is made. A failing Init gets the
  // same code, since -104 covers running out of memory too.
  if (h.uncompressed_size > limits_.max_entry_bytes) return kZipTooLarge;
  auto reader = std::make_unique<ZipEntryReader>(*source_, entry);
  if (!reader->Init()) return kZipTooLarge;
  reader_ = std::move(reader);
  return kZipOk;
}

int ZipDirectory::ReadEntry(void* buffer, std::size_t length) {
  if (reader_ == nullptr) return kZipParamError;
  // A zero length returns 0 without touching the reader, and callers would read that as the end of
  // the entry.
  if (length == 0) return 0;
  return reader_->Read(buffer, length);
}

int ZipDirectory::CloseEntry() {
  if (reader_ == nullptr) return kZipParamError;
  // A partly read entry closes with kZipOk, because its CRC is compared only once every declared
  // byte has been read.
  const int rc = reader_->AllRead() && !reader_->CrcMatches() ? kZipCrcError : kZipOk;
  reader_.reset();
  return rc;
}

void ZipDirectory::Close() {
  // The reader refers to source_, so it is released before the source closes.
  reader_.reset();
  current_valid_ = false;
  source_->Close();
}
