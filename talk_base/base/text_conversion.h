// Conversions between UTF-8 (narrow) and UTF-16 (wide) text. "ANSI" text is UTF-8 here;
// GBK bytes, for the callers that must send them, come from platform/code_page.h.
// Ill-formed input never fails: each maximal ill-formed UTF-8 sequence and each lone
// surrogate becomes U+FFFD.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace talk_base {

// Exactly the given bytes, embedded NULs kept.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(const char16_t* text, std::size_t count);
std::string Utf16ToUtf8(std::u16string_view text);
// Zero-terminated; null gives empty text.
std::string Utf16ToUtf8(const char16_t* text);
// Code points (a wchar_t text here); a surrogate or a value past U+10FFFF gives U+FFFD.
std::string Utf32ToUtf8(std::u32string_view text);

// Null leaves the output unchanged.
void WideToUtf8(const char16_t* text, std::string* out);
void Utf8ToWide(const char* text, std::u16string* out);
void AnsiToWide(const char* text, std::u16string* out);

// Into a caller's buffer of `capacity` characters. A `src_length` of -1 converts up to and
// including the terminating NUL. A null `dst` or a capacity of 0 or less returns the count
// needed. When the text does not fit, the buffer is filled, its last character becomes
// NUL, and capacity - 1 is returned, so the buffer always ends terminated.
int Utf8ToWideBuffer(const char* src, char16_t* dst, int capacity, int src_length);
int AnsiToWideBuffer(const char* src, char16_t* dst, int capacity, int src_length);
// The same in bytes; a capacity of exactly 1 stores an empty text and returns 0. When the
// text does not fit, the result is 0 and nothing but a terminated prefix cut at a
// character boundary is in the buffer.
int WideToUtf8Buffer(const char16_t* src, char* dst, int capacity, int src_length);

// Heap copies, zero-terminated; null for null input.
std::unique_ptr<char16_t[]> NewWideFromUtf8(const char* text);
std::unique_ptr<char16_t[]> NewWideFromAnsi(const char* text);
std::unique_ptr<char[]> NewUtf8FromWide(const char16_t* text);

// Owns one heap UTF-16 copy of narrow text (or none, for null text).
class WideStringBuffer {
 public:
  explicit WideStringBuffer(const char* text, bool ansi = false)
      : text_(ansi ? NewWideFromAnsi(text) : NewWideFromUtf8(text)) {}
  const char16_t* get() const { return text_.get(); }

 private:
  std::unique_ptr<char16_t[]> text_;
};

std::size_t WideLength(const char16_t* text);

}  // namespace talk_base
