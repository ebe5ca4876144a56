/*
 * Scanners for the first line of a message. HttpSkipSpace always moves *pos past white space. The
 * two scanners move *pos only on success, so a caller keeps its position when a scan fails.
 */
#include "talk_base/http/http_leader.h"

namespace talk_base {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

void HttpSkipSpace(std::string_view text, std::size_t* pos) {
  while (*pos < text.size() && IsSpace(text[*pos])) ++*pos;
}

bool HttpScanUnsigned(std::string_view text, std::size_t* pos, std::uint32_t* value) {
  std::size_t i = *pos;
  std::uint64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checked after each digit, while the 64-bit sum still holds the value: "4294967295" passes
    // and "4294967296" fails.
    if (v > 0xFFFFFFFFu) return false;
    ++i;
  }
  if (i == *pos) return false;
  *pos = i;
  *value = static_cast<std::uint32_t>(v);
  return true;
}

bool HttpScanVersion(std::string_view text, std::size_t* pos, std::uint32_t* minor) {
  constexpr std::string_view kPrefix = "HTTP/";
  if (text.substr(*pos, kPrefix.size()) != kPrefix) return false;
  std::size_t i = *pos + kPrefix.size();
  std::uint32_t major = 0;
  if (!HttpScanUnsigned(text, &i, &major) || i >= text.size() || text[i] != '.') return false;
  ++i;
  if (!HttpScanUnsigned(text, &i, minor)) return false;
  // Only HTTP/1.0 and HTTP/1.1 pass. "HTTP/1.10" scans minor 10 and is refused, leaving *pos where
  // it was.
  if (major != 1 || *minor > 1) return false;
  *pos = i;
  return true;
}

}  // namespace talk_base
