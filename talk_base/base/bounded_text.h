// printf-style formatting into strings and fixed-size buffers, and copies into fixed-size
// buffers. Nothing writes past a buffer, and a buffer is always left terminated (except for
// a capacity of 0, where nothing is written).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace talk_base {

// printf-style. When the text does not fit (or formatting fails) the buffer keeps what
// fitted, terminated, and capacity - 1 is returned; otherwise the text's length.
int FormatToBuffer(char* buffer, std::size_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FormatToBufferV(char* buffer, std::size_t capacity, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// printf-style into a string as long as the text needs; empty when formatting fails.
std::string FormatString(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Bytes up to and including the NUL, at most `capacity`; when no NUL was copied the last
// byte written becomes NUL.
void CopyTextBounded(char* dst, const char* src, std::size_t capacity);
// Never more than `capacity` characters including the terminator. Copy returns the count
// copied, append the new total length.
std::size_t CopyWideBounded(char16_t* dst, std::size_t capacity, const char16_t* src);
std::size_t AppendWideBounded(char16_t* dst, std::size_t capacity, const char16_t* src);

}  // namespace talk_base
