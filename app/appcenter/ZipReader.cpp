/*
 * Extracts entries of a ZIP archive from a file, a descriptor or a memory span. An entry can go to
 * a file under a base folder, to a descriptor, or in pieces to a caller's buffer. Every Open
 * builds a ZipSource and hands it to Finish, which requires a seekable source and opens the
 * ZipDirectory. GetItem decodes an entry's name, attributes and times and caches the last result.
 * The UnzipItem variants move the directory onto the entry with WalkTo and copy its data through
 * CopyEntry, which enforces the total unpack limit. Only the memory variant keeps an entry open
 * between calls, and every other call closes it first.
 */
#include "app/appcenter/ZipReader.h"

#include <vector>

#include "platform/code_page.h"
#include "platform/file_handle.h"
#include "platform/files.h"
#include "platform/relative_path.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"

namespace {

constexpr std::size_t kOutputPiece = 16384;
constexpr unsigned kWritableMode = 0644;
constexpr unsigned kReadOnlyMode = 0444;

platform::Result<std::string> DecodeName(const ZipCentralHeader& h) {
  // The UTF-8 flag picks the decoding: flagged names are checked as UTF-8, and others are
  // converted from GBK. Either way, a failed conversion refuses the entry.
  platform::Result<std::string> name =
      (h.flags & kZipFlagUtf8) != 0 ? platform::Utf8Checked(h.name) : platform::GbkToUtf8Checked(h.name);
  // The length limit counts the UTF-16 units of the converted name, not its bytes.
  if (name.ok() && talk_base::Utf8ToUtf16(*name).size() > kZipMaxNameLength) {
    return platform::Status::Error("name longer than " + std::to_string(kZipMaxNameLength) + " characters");
  }
  return name;
}

// Makes each missing folder of a checked relative path below base, one level at a time.
bool MakeFolders(const std::string& base, const std::string& relative) {
  std::string path = base;
  std::size_t start = 0;
  // Example: base /d/app and relative a/b check /d/app/a, then /d/app/a/b, making each one that is
  // missing.
  while (start <= relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::size_t end = slash == std::string::npos ? relative.size() : slash;
    path += '/';
    path.append(relative, start, end - start);
    platform::Result<platform::FileInfo> info = platform::LinkInfo(path);
    if (!info.ok() && !platform::MakeFolder(path).ok()) {
      info = platform::LinkInfo(path);  // another client may have made it meanwhile
      if (!info.ok()) return false;
    }
    // An existing path is accepted only when it is a folder; a file or any other kind there ends
    // the walk with false.
    if (info.ok() && info->kind != platform::FileKind::Folder) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

// Trailing slashes are stripped so that paths join with exactly one '/', but a lone '/' is kept.
ZipReader::ZipReader(std::unique_ptr<ZipSource> source, std::string base_folder, ZipLimits limits)
    : directory_(std::move(source), limits), base_folder_(std::move(base_folder)), limits_(limits) {
  while (base_folder_.size() > 1 && base_folder_.back() == '/') base_folder_.pop_back();
}

// Closes the directory, and with it any entry still open and the source.
ZipReader::~ZipReader() { (void)Close(); }

std::unique_ptr<ZipReader> ZipReader::Open(const std::string& path, const std::string& base_folder, int* result,
                                           ZipLimits limits) {
  auto source = std::make_unique<ZipSource>();
  // A path that cannot be opened gives kZipResultCannotCreate and no reader.
  if (!source->OpenFile(path)) {
    *result = kZipResultCannotCreate;
    return nullptr;
  }
  return Finish(std::move(source), base_folder, result, limits);
}

std::unique_ptr<ZipReader> ZipReader::Open(int fd, const std::string& base_folder, int* result, ZipLimits limits) {
  auto source = std::make_unique<ZipSource>();
  // A descriptor the source cannot take gives kZipResultDuplicateFailed and no reader.
  if (!source->OpenDescriptor(fd)) {
    *result = kZipResultDuplicateFailed;
    return nullptr;
  }
  return Finish(std::move(source), base_folder, result, limits);
}

std::unique_ptr<ZipReader> ZipReader::Open(std::span<const std::uint8_t> bytes, const std::string& base_folder,
                                           int* result, ZipLimits limits) {
  auto source = std::make_unique<ZipSource>();
  source->OpenMemory(bytes);
  return Finish(std::move(source), base_folder, result, limits);
}

std::unique_ptr<ZipReader> ZipReader::Finish(std::unique_ptr<ZipSource> source, const std::string& base_folder,
                                             int* result, ZipLimits limits) {
  // The directory seeks to the end and back, so a source that cannot seek is refused before any
  // reader is made.
  if (!source->seekable()) {
    *result = kZipResultNotSeekable;
    return nullptr;
  }
  std::unique_ptr<ZipReader> reader(new ZipReader(std::move(source), base_folder, limits));
  *result = reader->directory_.Open();
  if (*result != kZipOk) return nullptr;
  return reader;
}

int ZipReader::WalkTo(int index) {
  int rc = kZipOk;
  // Example: at entry 5, a request for index 3 restarts at 0 and then steps three times, while
  // index 7 steps twice from 5.
  if (!directory_.current_valid() || index < directory_.current_index()) rc = directory_.GoToFirst();
  while (rc == kZipOk && directory_.current_index() < index) rc = directory_.GoToNext();
  return rc;
}

void ZipReader::CloseMemoryEntry() {
  if (memory_index_ < 0) return;
  (void)directory_.CloseEntry();
  memory_index_ = -1;
}

int ZipReader::GetItem(int index, ZipItem* item) {
  // An index of -1 is allowed; it asks for the entry count rather than an entry.
  if (index < -1 || index >= directory_.entry_count()) return kZipResultBadArguments;
  // Any lookup ends a streamed memory entry, so a memory UnzipItem that follows starts that entry
  // over from its beginning.
  CloseMemoryEntry();
  if (index == -1) {
    *item = ZipItem{};
    // The count travels in the index field of an otherwise empty item.
    item->index = directory_.entry_count();
    return kZipResultOk;
  }
  // A cached hit returns without moving the directory, so the current entry may be a different one
  // afterwards; callers that read data walk to it again.
  if (index == cached_index_) {
    *item = cached_;
    return kZipResultOk;
  }
  if (WalkTo(index) != kZipOk) return kZipResultCorrupt;
  const ZipCentralHeader& h = directory_.current();
  std::int64_t extra_at = 0;
  std::uint16_t extra_length = 0;
  // The local header must agree with the central one before anything is reported, and its extra
  // field is read for the times.
  if (directory_.CheckLocalHeader(&extra_at, &extra_length) != kZipOk) return kZipResultCorrupt;
  std::vector<std::uint8_t> extra(extra_length);  // at most 65535 bytes
  if (extra_length > 0 && directory_.ReadAt(extra_at, extra.data(), extra.size()) != kZipOk) {
    return kZipResultExtraField;
  }
  platform::Result<std::string> name = DecodeName(h);
  if (!name.ok()) {
    LOG(LS_VERBOSE) << "zip entry " << index << " refused: " << name.status().message();
    return kZipResultCorrupt;
  }
  ZipItem got;
  got.index = index;
  got.name = std::move(*name);
  got.attributes = ZipItemAttributes(h.external_attributes);
  got.times = ZipItemTimesOf(h.dos_date_time, extra);
  got.compressed_size = h.compressed_size;
  got.uncompressed_size = h.uncompressed_size;
  cached_ = got;
  cached_index_ = index;
  *item = std::move(got);
  return kZipResultOk;
}

template <class Sink>
bool ZipReader::CopyEntry(Sink&& sink) {
  const std::uint32_t size = directory_.current().uncompressed_size;
  // The check uses the declared size before opening. After that, the bytes actually written are
  // added up, even when the entry later fails.
  if (unpacked_bytes_ + size > limits_.max_total_bytes) {
    LOG(LS_VERBOSE) << "zip entry " << directory_.current_index() << " refused: the archive unpacks to too much";
    return false;
  }
  if (directory_.OpenEntry() != kZipOk) return false;
  std::vector<std::uint8_t> piece(kOutputPiece);
  bool ok = true;
  for (;;) {
    const int n = directory_.ReadEntry(piece.data(), piece.size());
    if (n == 0) break;
    // A read error, or a sink that refuses bytes, stops the copy, but the entry is still closed
    // below.
    if (n < 0 || !sink(piece.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
    unpacked_bytes_ += static_cast<std::uint64_t>(n);
  }
  // Only a complete entry with the right CRC counts: a cut or damaged one is an error.
  return directory_.CloseEntry() == kZipOk && ok;
}

int ZipReader::UnzipItem(int index, const std::string& name) {
  CloseMemoryEntry();
  ZipItem item;
  const int rc = GetItem(index, &item);
  if (rc != kZipResultOk) return rc;
  if (index < 0) return kZipResultBadArguments;
  // The name argument, not the item's own name, is what gets checked and used, and both checks
  // must pass.
  platform::Result<std::string> relative = platform::CheckRelativePath(name);
  platform::Result<std::string> path = platform::PathBeneath(base_folder_, name);
  if (!relative.ok() || !path.ok()) {
    LOG(LS_VERBOSE) << "zip entry " << index << " refused: its name leads outside the folder";
    LOG(LS_SENSITIVE) << (relative.ok() ? path : relative).status().message();
    return kZipResultCannotCreate;
  }
  // A folder is recognised by its attributes or by a trailing slash or backslash, and it only
  // needs its folders made.
  if (item.IsFolder() || name.back() == '/' || name.back() == '\\') {
    return MakeFolders(base_folder_, *relative) ? kZipResultOk : kZipResultCannotCreate;
  }
  const std::size_t slash = relative->rfind('/');
  // The parent folders are made first; a name without '/' goes straight into the base folder.
  if (slash != std::string::npos && !MakeFolders(base_folder_, relative->substr(0, slash))) {
    return kZipResultCannotCreate;
  }
  // GetItem may have answered from its cache without moving, so the directory is walked to this
  // entry before copying.
  if (WalkTo(index) != kZipOk) return kZipResultCorrupt;
  return UnzipToFile(item, *path);
}

int ZipReader::UnzipToFile(const ZipItem& item, const std::string& path) {
  platform::Result<platform::FileReplacement> target = platform::FileReplacement::Begin(path);
  if (!target.ok()) return kZipResultCannotCreate;
  platform::FileHandle& file = target->file();
  const bool copied = CopyEntry([&](const std::uint8_t* data, std::size_t n) { return file.WriteAll(data, n).ok(); });
  if (!copied) return kZipResultWriteError;  // the partial file goes with `target`
  // The archive's read-only attribute gives 0444; anything else gives 0644.
  const bool read_only = (item.attributes & kZipAttributeReadOnly) != 0;
  // Commit is reached only when both the mode and the times were set.
  if (!file.SetMode(read_only ? kReadOnlyMode : kWritableMode).ok() ||
      !file.SetTimes(item.times.last_access_s, item.times.last_write_s).ok() || !target->Commit().ok()) {
    return kZipResultWriteError;
  }
  return kZipResultOk;
}

int ZipReader::UnzipItem(int index, int fd) {
  CloseMemoryEntry();
  ZipItem item;
  const int rc = GetItem(index, &item);
  if (rc != kZipResultOk) return rc;
  if (index < 0) return kZipResultBadArguments;
  // The entry is written through a duplicate of fd.
  platform::Result<platform::FileHandle> file = platform::FileHandle::Duplicate(fd);
  if (!file.ok()) return kZipResultWriteError;
  if (WalkTo(index) != kZipOk) return kZipResultCorrupt;
  if (!CopyEntry([&](const std::uint8_t* data, std::size_t n) { return file->WriteAll(data, n).ok(); })) {
    return kZipResultWriteError;
  }
  // Times are set only on regular files; any other kind of descriptor just receives the data.
  if (file->IsRegularFile() && !file->SetTimes(item.times.last_access_s, item.times.last_write_s).ok()) {
    return kZipResultWriteError;
  }
  return kZipResultOk;
}

int ZipReader::UnzipItem(int index, std::span<std::uint8_t> buffer, std::size_t* produced) {
  *produced = 0;
  if (buffer.empty()) return kZipResultBadArguments;  // would read as the end of the entry
  // A new index closes any previous streamed entry and opens this one, while the same index
  // continues where the last call stopped.
  if (index != memory_index_) {
    CloseMemoryEntry();
    if (index < 0 || index >= directory_.entry_count()) return kZipResultBadArguments;
    // The total limit is checked against the declared size once, when the entry is opened.
    const std::uint32_t size = WalkTo(index) == kZipOk ? directory_.current().uncompressed_size : 0;
    if (!directory_.current_valid() || unpacked_bytes_ + size > limits_.max_total_bytes ||
        directory_.OpenEntry() != kZipOk) {
      return kZipResultInflateFailed;
    }
    memory_index_ = index;
  }
  const int n = directory_.ReadEntry(buffer.data(), buffer.size());
  if (n > 0) {
    *produced = static_cast<std::size_t>(n);
    unpacked_bytes_ += static_cast<std::uint64_t>(n);
    // kZipResultMore means the caller should call again with the same index for the rest.
    return kZipResultMore;
  }
  // At the end or on an error the entry is closed here, so the next call with this index starts it
  // over.
  memory_index_ = -1;
  const int closed = directory_.CloseEntry();
  // Success needs a clean end and a matching CRC; a read error and a CRC mismatch both give
  // kZipResultInflateFailed.
  return n == 0 && closed == kZipOk ? kZipResultOk : kZipResultInflateFailed;
}

int ZipReader::Close() {
  // Close always reports success.
  memory_index_ = -1;
  directory_.Close();
  return kZipResultOk;
}
