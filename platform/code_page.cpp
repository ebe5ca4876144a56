#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

#include "platform/error_numbers.h"

namespace platform {
namespace {

// Input bytes to step over after a refused UTF-8 sequence: its whole length where the
// lead byte tells it, so one character gives one replacement.
std::size_t Utf8SkipLength(const char* in, std::size_t left) {
  const unsigned char lead = static_cast<unsigned char>(*in);
  std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
  if (lead >= 0xF5) n = 1;
  std::size_t i = 1;
  while (i < n && i < left && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) ++i;
  return i;
}

std::string Convert(const char* to, const char* from, std::string_view input, std::string_view replacement,
                    bool utf8_input) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(input);  // glibc always has both
  std::string out;
  out.resize(input.size() * 2 + 16);
  char* in_ptr = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  std::size_t done = 0;
  while (in_left > 0) {
    char* out_ptr = out.data() + done;
    std::size_t out_left = out.size() - done;
    const std::size_t rc = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int saved = errno;
    done = out.size() - out_left;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (saved == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL (cut short at the end): one replacement, then step over it.
    const std::size_t skip = utf8_input ? Utf8SkipLength(in_ptr, in_left) : 1;
    if (out.size() - done < replacement.size()) out.resize(out.size() * 2 + replacement.size());
    out.replace(done, replacement.size(), replacement);
    done += replacement.size();
    in_ptr += skip;
    in_left -= skip;
  }
  ::iconv_close(cd);
  out.resize(done);
  return out;
}

Status NotText(const char* what, std::size_t at) {
  return Status::Error(kErrorNoUnicodeTranslation, std::string("not ") + what + " at byte " + std::to_string(at));
}

// Length of the well-formed UTF-8 sequence at in[0], 0 when it is not one: the ranges
// of the second byte rule out overlong forms, surrogates and values past U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view in) {
  const unsigned char b0 = static_cast<unsigned char>(in[0]);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (in.size() < n) return 0;
  const unsigned char b1 = static_cast<unsigned char>(in[1]);
  if (b1 < low || b1 > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "?", true); }

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", false); }

Result<std::string> GbkToUtf8Checked(std::string_view gbk) {
  iconv_t cd = ::iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    const int saved = errno;
    return Status::Error(SystemErrorFromErrno(saved), "no GBK converter");
  }
  std::string out(gbk.size() * 3 + 4, '\0');  // a GBK byte never takes more than 3 UTF-8 bytes
  char* in_ptr = const_cast<char*>(gbk.data());
  std::size_t in_left = gbk.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t rc = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  ::iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || in_left != 0) return NotText("GBK", gbk.size() - in_left);
  out.resize(out.size() - out_left);
  return out;
}

Result<std::string> Utf8Checked(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t n = Utf8SequenceLength(utf8.substr(at));
    if (n == 0) return NotText("UTF-8", at);
    at += n;
  }
  return std::string(utf8);
}

}  // namespace platform
