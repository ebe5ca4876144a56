/*
 * Keeps a size-limited cache of resources on disk; each resource is an id with numbered streams,
 * stored as files named from the folder, the escaped id and the index. A writer calls
 * LockResource, then WriteResource for each index, then UnlockResource; readers call ReadResource
 * only on unlocked entries. Each stream handed out is a DiskCacheAdapter whose destruction calls
 * ReleaseResource, which updates counts and sizes and completes a deferred unlock. When the total
 * passes the limit, CheckLimit deletes the idle entry with the oldest last_modified until the
 * total fits.
 */
#include "talk_base/files/DiskCache.h"

#include <cstdio>
#include <limits>

#include "talk_base/base/logging.h"
#include "talk_base/files/PathName.h"
#include "talk_base/files/Win32Filesystem.h"
#include "talk_base/stream/StdioFileStream.h"
#include "talk_base/stream/StreamAdapter.h"

namespace talk_base {

// A cache stream: tells its cache when it closes, after its file is closed.
class DiskCacheAdapter : public StreamAdapter {
 public:
  DiskCacheAdapter(const DiskCache* cache, const std::string& id, std::size_t index, std::unique_ptr<ByteStream> file)
      : StreamAdapter(std::move(file)), cache_(cache), id_(id), index_(index) {}
  // Closing first means the file is complete on disk when ReleaseResource measures a writer's
  // size.
  ~DiskCacheAdapter() override {
    Close();
    cache_->ReleaseResource(id_, index_);
  }

 private:
  const DiskCache* cache_;  // not owned; outlives its streams
  std::string id_;
  std::size_t index_;
};

namespace {

// These are path separators, drive and wildcard marks and other characters not allowed in Windows
// file names, plus '%' itself, which is the escape mark.
bool NeedsEscape(char c) {
  switch (c) {
    case '%':
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

DiskCache::DiskCache() = default;
DiskCache::~DiskCache() = default;

void DiskCache::Initialize(const std::string& folder, std::size_t size_limit) {
  folder_ = folder;
  max_cache_ = size_limit;
}

std::string DiskCache::IdToFilename(const std::string& id, std::size_t index) const {
  std::string name = folder_;
  if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
  static const char kHex[] = "0123456789abcdef";
  for (const char c : id) {
    if (NeedsEscape(c)) {
      name += '%';
      // Escaping '%' as well keeps names distinct. Folder "c" with id "a/b" and index 2 gives
      // "c/a%2fb.2", while a literal id "a%2fb" gives "c/a%252fb.2".
      name += kHex[static_cast<unsigned char>(c) >> 4];
      name += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      name += c;
    }
  }
  return name + "." + std::to_string(index);
}

std::size_t DiskCache::FileSize(const std::string& filename) {
  std::uint64_t size = 0;
  if (!Win32Filesystem::Default()->GetFileSize(PathName(filename), &size)) return 0;
  return static_cast<std::size_t>(size);
}

bool DiskCache::FileExists(const std::string& filename) const { return Win32Filesystem::Default()->IsFile(PathName(filename)); }

bool DiskCache::DeleteFile(const std::string& filename) const {
  return Win32Filesystem::Default()->DeleteFile(PathName(filename));
}

DiskCache::Entry* DiskCache::GetOrCreateEntry(const std::string& id, bool create) {
  const auto it = map_.find(id);
  if (it != map_.end()) return &it->second;
  if (!create) return nullptr;
  // A new entry is stamped with the current time, so it is the last candidate for eviction among
  // older ones.
  Entry& entry = map_[id];
  entry.last_modified = Now();
  return &entry;
}

const DiskCache::Entry* DiskCache::GetEntry(const std::string& id) const {
  const auto it = map_.find(id);
  return it != map_.end() ? &it->second : nullptr;
}

bool DiskCache::HasResource(const std::string& id) const {
  const Entry* entry = GetEntry(id);
  // An entry exists from LockResource on, but counts as a resource only once WriteResource has
  // opened at least one stream.
  return entry != nullptr && entry->streams > 0;
}

bool DiskCache::LockResource(const std::string& id) {
  Entry* entry = GetOrCreateEntry(id, true);
  // Refused while another writer holds the lock, while an unlock is pending, or while any stream
  // is open.
  if (entry->lock_state != LS_UNLOCKED || entry->accessors > 0) return false;
  if (total_size_ > max_cache_ && !CheckLimit()) {
    LOG(LS_WARNING) << "talk_base::DiskCache::LockResource: Cache overfull";
    return false;
  }
  entry->lock_state = LS_LOCKED;
  return true;
}

std::unique_ptr<ByteStream> DiskCache::WriteResource(const std::string& id, std::size_t index) {
  Entry* entry = GetOrCreateEntry(id, false);
  if (entry == nullptr || entry->lock_state != LS_LOCKED) return nullptr;
  const std::string filename = IdToFilename(id, index);
  // Opening with "wb" truncates the file, so its old bytes leave the counts. The min keeps the
  // unsigned entry size from wrapping if the file on disk is larger than what was counted.
  const std::size_t previous = std::min(FileSize(filename), entry->size);
  auto file = std::make_unique<StdioFileStream>();
  int error = 0;
  if (!file->Open(filename, "wb", &error)) {
    LOG(LS_ERROR) << "talk_base::DiskCache::WriteResource: Couldn't create cache file";
    return nullptr;
  }
  entry->size -= previous;
  total_size_ -= previous;
  // streams is one past the highest index written. Writing index 3 to an entry with 1 stream makes
  // it 4, and the unwritten indexes 1 and 2 are skipped as missing files on delete.
  if (entry->streams <= index) entry->streams = index + 1;
  // The accessor count keeps the entry from deletion and eviction, and it defers UnlockResource
  // until this stream closes.
  ++entry->accessors;
  ++total_accessors_;
  return std::make_unique<DiskCacheAdapter>(this, id, index, std::move(file));
}

bool DiskCache::UnlockResource(const std::string& id) {
  Entry* entry = GetOrCreateEntry(id, false);
  if (entry == nullptr || entry->lock_state != LS_LOCKED) return false;
  if (entry->accessors > 0) {
    entry->lock_state = LS_UNLOCKING;  // the last writer to close finishes the unlock
  } else {
    entry->lock_state = LS_UNLOCKED;
    entry->last_modified = Now();
    CheckLimit();
  }
  return true;
}

std::unique_ptr<ByteStream> DiskCache::ReadResource(const std::string& id, std::size_t index) const {
  const auto it = map_.find(id);
  // Reading needs an unlocked entry and an index below streams. A lock in progress or an index
  // never written gives null.
  if (it == map_.end() || it->second.lock_state != LS_UNLOCKED || index >= it->second.streams) return nullptr;
  auto file = std::make_unique<StdioFileStream>();
  int error = 0;
  if (!file->Open(IdToFilename(id, index), "rb", &error)) return nullptr;
  ++it->second.accessors;
  ++total_accessors_;
  return std::make_unique<DiskCacheAdapter>(this, id, index, std::move(file));
}

bool DiskCache::DeleteResource(const std::string& id) {
  const auto it = map_.find(id);
  if (it == map_.end()) return true;
  const Entry& entry = it->second;
  if (entry.lock_state != LS_UNLOCKED || entry.accessors > 0) return false;
  bool success = true;
  for (std::size_t index = 0; index < entry.streams; ++index) {
    const std::string filename = IdToFilename(id, index);
    if (!FileExists(filename)) continue;
    if (!DeleteFile(filename)) {
      LOG(LS_ERROR) << "talk_base::DiskCache::DeleteResource: Couldn't remove cache file: " << filename;
      success = false;
    }
  }
  // The entry's counted size leaves the total, and the entry leaves the map, even when a file
  // could not be removed; the result reports that failure.
  total_size_ -= entry.size;
  map_.erase(it);
  return success;
}

void DiskCache::ReleaseResource(const std::string& id, std::size_t index) const {
  const auto it = map_.find(id);
  if (it == map_.end()) {
    LOG(LS_WARNING) << "talk_base::DiskCache::ReleaseResource: Missing cache entry";
    return;
  }
  Entry& entry = it->second;
  --entry.accessors;
  --total_accessors_;
  // Only writers close while the entry is not unlocked: their file's size now counts.
  auto* self = const_cast<DiskCache*>(this);
  if (entry.lock_state != LS_UNLOCKED) {
    const std::size_t size = FileSize(IdToFilename(id, index));
    entry.size += size;
    self->total_size_ += size;
  }
  if (entry.lock_state == LS_UNLOCKING && entry.accessors == 0) {
    entry.last_modified = Now();
    entry.lock_state = LS_UNLOCKED;
    self->CheckLimit();
  }
}

bool DiskCache::CheckLimit() {
  while (total_size_ > max_cache_) {
    auto oldest = map_.end();
    for (auto it = map_.begin(); it != map_.end(); ++it) {
      if (it->second.lock_state != LS_UNLOCKED || it->second.accessors > 0) continue;
      // Ids are in order, so the first of equal times wins.
      if (oldest == map_.end() || it->second.last_modified < oldest->second.last_modified) oldest = it;
    }
    if (oldest == map_.end()) {
      LOG(LS_WARNING) << "talk_base::DiskCache::CheckLimit: All resources are locked!";
      return false;
    }
    // DeleteResource refuses only busy entries, which the scan skipped, so false here means a file
    // stayed on disk, and the loop stops rather than going on.
    if (!DeleteResource(oldest->first)) {
      LOG(LS_ERROR) << "talk_base::DiskCache::CheckLimit: Couldn't delete from cache!";
      return false;
    }
  }
  return true;
}

}  // namespace talk_base
