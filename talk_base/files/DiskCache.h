// Keeps resources in files of one folder: each resource is named by an id and made of
// numbered streams. The total size is kept under a limit by deleting the least recently
// modified resources that nobody is writing or reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "talk_base/stream/ByteStream.h"

namespace talk_base {

// Used on one thread (the HTTP client's); it must outlive every stream it hands out.
class DiskCache {
 public:
  enum LockState { LS_UNLOCKED = 0, LS_LOCKED = 1, LS_UNLOCKING = 2 };
  struct Entry {
    LockState lock_state = LS_UNLOCKED;
    std::size_t accessors = 0;  // open streams
    std::size_t size = 0;       // bytes of all its stream files, counted as writers close
    std::size_t streams = 0;    // highest index written + 1
    std::int64_t last_modified = 0;  // seconds: creation, or the last unlock
  };

  DiskCache();
  virtual ~DiskCache();
  DiskCache(const DiskCache&) = delete;
  DiskCache& operator=(const DiskCache&) = delete;

  // Set by the owner before use. The folder is not scanned: a new cache starts empty.
  void Initialize(const std::string& folder, std::size_t size_limit);
  // Tests: the clock in seconds (default: time()).
  void set_clock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }

  bool LockResource(const std::string& id);
  std::unique_ptr<ByteStream> WriteResource(const std::string& id, std::size_t index);
  bool UnlockResource(const std::string& id);
  std::unique_ptr<ByteStream> ReadResource(const std::string& id, std::size_t index) const;
  bool HasResource(const std::string& id) const;
  bool DeleteResource(const std::string& id);

  std::size_t total_size() const { return total_size_; }
  std::size_t total_accessors() const { return total_accessors_; }
  const Entry* GetEntry(const std::string& id) const;
  // The file of stream index of resource id: "%" and the characters \ / : * ? " < > |
  // are written as "%" and two lower-case hex digits, then "." and the index.
  std::string IdToFilename(const std::string& id, std::size_t index) const;

 protected:
  virtual bool FileExists(const std::string& filename) const;
  virtual bool DeleteFile(const std::string& filename) const;

 private:
  friend class DiskCacheAdapter;
  Entry* GetOrCreateEntry(const std::string& id, bool create);
  void ReleaseResource(const std::string& id, std::size_t index) const;
  bool CheckLimit();
  std::int64_t Now() const { return clock_ ? clock_() : static_cast<std::int64_t>(std::time(nullptr)); }
  static std::size_t FileSize(const std::string& filename);

  std::string folder_;
  std::size_t max_cache_ = 0;
  std::size_t total_size_ = 0;
  // Readers count themselves in through a const cache; the counts are bookkeeping.
  mutable std::map<std::string, Entry> map_;
  mutable std::size_t total_accessors_ = 0;
  std::function<std::int64_t()> clock_;
};

}  // namespace talk_base
