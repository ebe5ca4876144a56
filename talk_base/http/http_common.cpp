/*
 * Methods, versions and headers are mapped to their names through tables indexed by their enum
 * values, and names are looked up case-insensitively. The file also provides an ASCII
 * case-insensitive comparison, the host text for a socket address, and the list of status codes
 * that may be cached without an expiry date.
 */
#include "talk_base/http/http_common.h"

#include "talk_base/net/SocketAddress.h"

namespace talk_base {
namespace {

constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "CONNECT", "HEAD"};
constexpr const char* kVersions[] = {"1.0", "1.1", "Unknown"};
constexpr const char* kHeaders[] = {
    "Age",           "Cache-Control",     "Connection",        "Content-Disposition",
    "Content-Length", "Content-Range",    "Content-Type",      "Cookie",
    "Date",          "ETag",              "Expires",           "Host",
    "If-Modified-Since", "If-None-Match", "Keep-Alive",        "Last-Modified",
    "Location",      "Proxy-Authenticate", "Proxy-Authorization", "Proxy-Connection",
    "Range",         "Set-Cookie",        "TE",                "Trailers",
    "Transfer-Encoding", "Upgrade",       "User-Agent",        "WWW-Authenticate",
};
// These checks break the build when an enum and its table fall out of step.
static_assert(std::size(kMethods) == HV_LAST + 1);
static_assert(std::size(kVersions) == HVER_LAST + 1);
static_assert(std::size(kHeaders) == HH_LAST + 1);

// Only ASCII letters are folded; other bytes compare as they are.
unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

template <std::size_t N>
int FindInTable(const char* const (&table)[N], std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    // The search is linear and returns the first match.
    if (HttpEqualNoCase(table[i], text)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

const char* HttpMethodName(HttpMethod method) {
  // A value outside the enum gives "" instead of reading past the table.
  return (method >= 0 && method <= HV_LAST) ? kMethods[method] : "";
}

const char* HttpVersionName(HttpVersion version) {
  return (version >= 0 && version <= HVER_LAST) ? kVersions[version] : "";
}

const char* HttpHeaderName(HttpHeader header) {
  return (header >= 0 && header <= HH_LAST) ? kHeaders[header] : "";
}

bool FindHttpMethod(std::string_view text, HttpMethod* method) {
  const int index = FindInTable(kMethods, text);
  if (index < 0) return false;
  *method = static_cast<HttpMethod>(index);
  return true;
}

bool FindHttpHeader(std::string_view text, HttpHeader* header) {
  const int index = FindInTable(kHeaders, text);
  if (index < 0) return false;
  *header = static_cast<HttpHeader>(index);
  return true;
}

int HttpCompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(a[i]);
    const unsigned char y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text is a prefix of the other, the shorter one sorts first, so "ab" against "ABC"
  // gives -1.
  return a.size() < b.size() ? -1 : 1;
}

std::string HttpHostText(const SocketAddress& address) {
  // The port is shown only when it is not HTTP_DEFAULT_PORT.
  return address.Port() == HTTP_DEFAULT_PORT ? address.HostOrIPString() : address.ToString();
}

bool HttpCodeIsCacheable(std::uint32_t status) {
  switch (status) {
    // Only these status codes let HttpShouldCache keep a response that has no Expires header.
    case 200: case 203: case 206: case 300: case 301: case 410:
      return true;
    default:
      return false;
  }
}

}  // namespace talk_base
