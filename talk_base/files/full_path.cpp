/*
 * Builds a UTF-8 full path with platform::AbsolutePath and copies it into the caller's buffer; a
 * null or too-small buffer gets back the size needed instead. GetFileNamePartUtf8 runs it on a
 * 1024-byte stack buffer and copies out the last component, bounded.
 */
#include "talk_base/files/full_path.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "talk_base/base/bounded_text.h"

namespace talk_base {

std::size_t GetFullPathNameUtf8(const char* path, std::size_t capacity, char* out, char** file_part) {
  if (path == nullptr || path[0] == '\0') return 0;
  platform::Result<std::string> full = platform::AbsolutePath(path);
  if (!full.ok()) return 0;
  // Example: for a 10-character full path, capacity 10 returns 11 and writes nothing, while
  // capacity 11 copies 11 bytes and returns 10.
  if (out == nullptr || full->size() >= capacity) return full->size() + 1;
  std::memcpy(out, full->c_str(), full->size() + 1);
  if (file_part != nullptr) {
    const std::size_t last = full->rfind('/') + 1;  // an absolute path always holds one
    *file_part = last < full->size() ? out + last : nullptr;
  }
  return full->size();
}

bool GetFileNamePartUtf8(const char* path, char* out) {
  char full[1024];
  char* name = nullptr;
  const std::size_t length = GetFullPathNameUtf8(path, sizeof(full), full, &name);
  // A length of sizeof(full) or more is the size-needed answer, meaning the path did not fit.
  if (length == 0 || length >= sizeof(full) || name == nullptr) return false;
  CopyTextBounded(out, name, kFileNamePartSize);
  return true;
}

}  // namespace talk_base
