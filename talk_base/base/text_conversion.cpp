/*
 * Converts between UTF-8, UTF-16 and UTF-32 by decoding one code point at a time and re-encoding
 * it. DecodeUtf8 or DecodeUtf16 advances an index through the input while AppendUtf16 or
 * AppendUtf8 grows the output. The decoders turn ill-formed input into U+FFFD and always advance,
 * so every loop ends. The buffer and heap entry points first convert into a std::string or
 * std::u16string, then copy into caller memory, cutting and terminating as their contracts
 * require.
 */
#include "talk_base/base/text_conversion.h"

#include <algorithm>
#include <cstring>

namespace talk_base {
namespace {

// U+FFFD, the code point that the decoders and Utf32ToUtf8 substitute for input they cannot
// accept.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[*i] and advances past it. An ill-formed sequence gives
// U+FFFD and advances past its maximal valid prefix (at least one byte), so "\xE2\x82"
// followed by "A" gives one replacement and then the A.
char32_t DecodeUtf8(std::string_view text, std::size_t* i) {
  const unsigned char lead = static_cast<unsigned char>(text[*i]);
  ++*i;
  if (lead < 0x80) return lead;
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte, which rule out overlongs and surrogates
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F;
    // E0 needs a second byte of at least A0 and F0 at least 90, which rules out overlong forms. ED
    // allows at most 9F, which rules out surrogates, and F4 at most 8F, which caps the value at
    // U+10FFFF.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes 80 to BF can never start a sequence, so only
    // this one byte is consumed.
    return kReplacement;
  }
  for (std::size_t k = 0; k < need; ++k) {
    if (*i >= text.size()) return kReplacement;
    const unsigned char c = static_cast<unsigned char>(text[*i]);
    // A bad byte is not consumed, so it starts the next decode. For example, "\xE0\x80\x80" gives
    // three replacements: one for E0 here and one for each 80 as a stray lead.
    if (k == 0 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (c & 0x3F);
    ++*i;
  }
  return cp;
}

// Values from U+10000 become a surrogate pair. U+1F600 minus 0x10000 is 0xF600, whose top ten bits
// 0x3D give D83D and whose low ten bits 0x200 give DE00.
void AppendUtf16(char32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Writes one to four bytes by range; U+20AC gives E2 82 AC. Callers pass only decoded or checked
// values, never a surrogate or anything past U+10FFFF.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point of UTF-16 at text[*i]; a lone surrogate gives U+FFFD.
char32_t DecodeUtf16(std::u16string_view text, std::size_t* i) {
  const char16_t c = text[(*i)++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  if (c >= 0xDC00 || *i >= text.size()) return kReplacement;
  const char16_t low = text[*i];
  // A high surrogate not followed by a low one gives U+FFFD and leaves the following unit to be
  // decoded on its own.
  if (low < 0xDC00 || low > 0xDFFF) return kReplacement;
  ++*i;
  return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
}

// With -1 the terminator is part of the view, so the converted text ends in a zero unit that the
// buffer functions copy and count.
std::string_view NarrowSource(const char* src, int src_length) {
  if (src_length < 0) return std::string_view(src, std::strlen(src) + 1);  // with its NUL
  return std::string_view(src, static_cast<std::size_t>(src_length));
}

template <class Char>
int IntoBuffer(const std::basic_string<Char>& text, Char* dst, int capacity) {
  if (dst == nullptr || capacity <= 0) return static_cast<int>(text.size());
  const std::size_t room = static_cast<std::size_t>(capacity);
  if (text.size() <= room) {
    std::copy(text.begin(), text.end(), dst);
    return static_cast<int>(text.size());
  }
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(room), dst);
  // A NUL among the copied units already ends the text, so its position is the result. Without
  // one, "abc" and its NUL into 3 units leaves "ab" terminated and returns 2.
  const std::size_t len = std::find(dst, dst + room, Char(0)) - dst;
  if (len < room) return static_cast<int>(len);
  dst[room - 1] = Char(0);
  return capacity - 1;
}

}  // namespace

std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) AppendUtf16(DecodeUtf8(text, &i), &out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // One unit yields at most three bytes, and a surrogate pair yields four bytes from two units, so
  // three per unit is enough.
  out.reserve(text.size() * 3);
  std::size_t i = 0;
  while (i < text.size()) AppendUtf8(DecodeUtf16(text, &i), &out);
  return out;
}

std::string Utf16ToUtf8(const char16_t* text, std::size_t count) {
  return Utf16ToUtf8(std::u16string_view(text, count));
}

std::string Utf16ToUtf8(const char16_t* text) {
  return text == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(text, WideLength(text)));
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) {
    const bool valid = cp < 0xD800 || (cp > 0xDFFF && cp < 0x110000);
    AppendUtf8(valid ? cp : kReplacement, &out);
  }
  return out;
}

void WideToUtf8(const char16_t* text, std::string* out) {
  if (text != nullptr) *out = Utf16ToUtf8(text);
}

void Utf8ToWide(const char* text, std::u16string* out) {
  if (text != nullptr) *out = Utf8ToUtf16(text);
}

void AnsiToWide(const char* text, std::u16string* out) { Utf8ToWide(text, out); }

int Utf8ToWideBuffer(const char* src, char16_t* dst, int capacity, int src_length) {
  if (src == nullptr) return 0;
  return IntoBuffer(Utf8ToUtf16(NarrowSource(src, src_length)), dst, capacity);
}

int AnsiToWideBuffer(const char* src, char16_t* dst, int capacity, int src_length) {
  return Utf8ToWideBuffer(src, dst, capacity, src_length);
}

int WideToUtf8Buffer(const char16_t* src, char* dst, int capacity, int src_length) {
  // This is checked before src, so even a null source with one byte of room stores an empty text.
  if (capacity == 1 && dst != nullptr) {
    dst[0] = '\0';
    return 0;
  }
  if (src == nullptr) return 0;
  const std::size_t count = src_length < 0 ? WideLength(src) + 1 : static_cast<std::size_t>(src_length);
  const std::u16string_view text(src, count);
  const std::string utf8 = Utf16ToUtf8(text);
  if (dst == nullptr || capacity <= 0) return static_cast<int>(utf8.size());
  if (utf8.size() <= static_cast<std::size_t>(capacity)) {
    std::memcpy(dst, utf8.data(), utf8.size());
    return static_cast<int>(utf8.size());
  }
  // Too small: a terminated prefix of whole characters, and 0 for "did not fit".
  std::size_t cut = static_cast<std::size_t>(capacity) - 1;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  // By here cut sits on a lead byte or on 0. For "a" followed by E2 82 AC with capacity 3, cut
  // starts at 2, steps back past 82 to 1, and "a" is stored with its NUL.
  std::memcpy(dst, utf8.data(), cut);
  dst[cut] = '\0';
  return 0;
}

std::unique_ptr<char16_t[]> NewWideFromUtf8(const char* text) {
  if (text == nullptr) return nullptr;
  const std::u16string wide = Utf8ToUtf16(text);
  auto out = std::make_unique<char16_t[]>(wide.size() + 1);  // zero-filled: terminated
  std::copy(wide.begin(), wide.end(), out.get());
  return out;
}

std::unique_ptr<char16_t[]> NewWideFromAnsi(const char* text) { return NewWideFromUtf8(text); }

std::unique_ptr<char[]> NewUtf8FromWide(const char16_t* text) {
  if (text == nullptr) return nullptr;
  const std::string narrow = Utf16ToUtf8(text);
  auto out = std::make_unique<char[]>(narrow.size() + 1);
  std::memcpy(out.get(), narrow.data(), narrow.size());
  return out;
}

}  // namespace talk_base
