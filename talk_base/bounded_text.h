// Formatting and copies into fixed-size buffers that never write past them and always
// leave the text terminated (except for a capacity of 0, where nothing is written).
#pragma once

#include <cstddef>

namespace talk_base {

// printf-style. When the text does not fit (or formatting fails) the buffer keeps what
// fitted, terminated, and capacity - 1 is returned; otherwise the text's length.
int FormatToBuffer(char* buffer, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Bytes up to and including the NUL, at most `capacity`; when no NUL was copied the last
// byte written becomes NUL.
void CopyTextBounded(char* dst, const char* src, std::size_t capacity);
// Never more than `capacity` characters including the terminator. Copy returns the count
// copied, append the new total length.
std::size_t CopyWideBounded(char16_t* dst, std::size_t capacity, const char16_t* src);
std::size_t AppendWideBounded(char16_t* dst, std::size_t capacity, const char16_t* src);

}  // namespace talk_base
