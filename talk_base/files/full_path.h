// Full paths of UTF-8 path text: made absolute against the current folder with '\' read
// as '/' and "." and ".." resolved by text (links are not looked at).
#pragma once

#include <cstddef>

namespace talk_base {

inline constexpr std::size_t kFileNamePartSize = 780;  // what GetFileNamePartUtf8 may write, NUL included

// Writes the full path into out (capacity bytes) and points *file_part (when given) at its
// last component there, or null when the path ends in a delimiter. Returns the length
// written; when it does not fit, the size needed with the terminator, out untouched; 0
// when no full path can be made.
std::size_t GetFullPathNameUtf8(const char* path, std::size_t capacity, char* out, char** file_part);
// The last component of the full path into out (kFileNamePartSize bytes; longer names are
// cut and terminated). False when the path ends in a delimiter or has no full path.
bool GetFileNamePartUtf8(const char* path, char* out);

}  // namespace talk_base
