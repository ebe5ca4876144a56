#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>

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

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8, "?", true); }

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD", false); }

}  // namespace platform
