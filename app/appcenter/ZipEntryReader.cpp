#include "app/appcenter/ZipEntryReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "app/appcenter/ZipSource.h"

struct ZipEntryReader::Inflater {
  z_stream stream{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

ZipEntryReader::ZipEntryReader(ZipSource& source, const Entry& entry)
    : source_(source),
      entry_(entry),
      read_position_(entry.data_position),
      compressed_left_(entry.compressed_size),
      uncompressed_left_(entry.uncompressed_size) {}

ZipEntryReader::~ZipEntryReader() = default;

bool ZipEntryReader::Init() {
  input_.resize(kZipInputBufferSize);
  if (entry_.method == kZipMethodStored) return true;
  inflater_ = std::make_unique<Inflater>();
  // Raw deflate, no header.
  if (inflateInit2(&inflater_->stream, -MAX_WBITS) != Z_OK) {
    return false;
  }
  inflater_->ready = true;
  return true;
}

bool ZipEntryReader::FillInput() {
  const std::size_t want = std::min<std::size_t>(compressed_left_, input_.size());
  if (source_.Seek(read_position_, platform::SeekOrigin::Start) != 0 || !source_.ReadExactly(input_.data(), want)) {
    return false;  // a file cut inside the entry's data ends here too
  }
  read_position_ += static_cast<std::int64_t>(want);
  compressed_left_ -= static_cast<std::uint32_t>(want);
  input_at_ = 0;
  input_end_ = want;
  return true;
}

int ZipEntryReader::Read(void* buffer, std::size_t length) {
  if (failed_) return -1;
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::size_t room = std::min<std::size_t>(length, uncompressed_left_);
  std::size_t produced = 0;
  while (produced < room && !failed_) {
    if (input_at_ == input_end_ && compressed_left_ > 0 && !stream_ended_ && !FillInput()) {
      failed_ = true;  // a file cut inside the entry's data ends here too
      break;
    }
    const std::size_t input_before = input_at_;
    std::size_t got = 0;
    if (inflater_ == nullptr) {
      got = std::min(room - produced, input_end_ - input_at_);
      std::memcpy(out + produced, input_.data() + input_at_, got);
      input_at_ += got;
    } else if (!stream_ended_) {
      // Also with no input left: inflate may still hold output from what it was given.
      z_stream& z = inflater_->stream;
      z.next_in = input_.data() + input_at_;
      z.avail_in = static_cast<uInt>(input_end_ - input_at_);
      z.next_out = out + produced;
      z.avail_out = static_cast<uInt>(room - produced);
      const int rc = inflate(&z, Z_SYNC_FLUSH);
      got = room - produced - z.avail_out;
      input_at_ = input_end_ - z.avail_in;
      if (rc == Z_STREAM_END) stream_ended_ = true;
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) failed_ = true;
    }
    crc_ = static_cast<std::uint32_t>(crc32(crc_, out + produced, static_cast<uInt>(got)));
    produced += got;
    uncompressed_left_ -= static_cast<std::uint32_t>(got);
    if (got == 0 && input_at_ == input_before) break;  // no progress: nothing more can come
  }
  // The room was not filled, so the data ended before the declared size: a cut entry.
  if (produced < room) failed_ = true;
  if (produced > 0) return static_cast<int>(produced);
  return failed_ ? -1 : 0;
}
