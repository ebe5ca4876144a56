/*
 * Writes and reads a request's first line, and derives the URL a request names. ParseLeader splits
 * the line into method, path and version words, and commits them only once all three check out.
 * GetAbsoluteUri and GetRelativeRequest accept either an absolute URL in path or a path plus the
 * "Host" header, and both refuse CONNECT.
 */
#include "talk_base/http/HttpRequestMessage.h"

#include <cstdio>
#include <string_view>

#include "talk_base/http/HttpUrl.h"
#include "talk_base/http/http_leader.h"

namespace talk_base {
namespace {

// snprintf returns the untruncated length. Writing 40 characters into size 16 yields 15, the count
// actually stored before the terminator. A negative (error) result or a zero size yields 0.
std::size_t Clamp(int written, std::size_t size) {
  if (written < 0 || size == 0) return 0;
  return static_cast<std::size_t>(written) < size ? static_cast<std::size_t>(written) : size - 1;
}

// Stops at the first space, tab, CR or LF, or at the end of the text.
std::size_t WordEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\r' && text[pos] != '\n') ++pos;
  return pos;
}

}  // namespace

std::size_t HttpRequestMessage::FormatLeader(char* buffer, std::size_t size) const {
  // The precision bounds the path to its own size.
  const int written = std::snprintf(buffer, size, "%s %.*s HTTP/%s", HttpMethodName(method),
                                    static_cast<int>(path.size()), path.data(), HttpVersionName(version()));
  return Clamp(written, size);
}

HttpErrorCode HttpRequestMessage::ParseLeader(const char* line, std::size_t length) {
  const std::string_view text(line, length);
  std::size_t pos = 0;
  HttpSkipSpace(text, &pos);
  const std::size_t method_start = pos;
  const std::size_t method_end = WordEnd(text, pos);
  pos = method_end;
  HttpSkipSpace(text, &pos);
  const std::size_t path_start = pos;
  const std::size_t path_end = WordEnd(text, pos);
  pos = path_end;
  HttpSkipSpace(text, &pos);
  std::uint32_t minor = 0;
  // Every check comes before any field is assigned, so a refused line leaves method, path and
  // version as they were.
  if (method_end == method_start || path_end == path_start || !HttpScanVersion(text, &pos, &minor)) {
    return HE_PROTOCOL;
  }
  HttpMethod parsed;
  if (!FindHttpMethod(text.substr(method_start, method_end - method_start), &parsed)) return HE_PROTOCOL;
  method = parsed;
  // Any nonzero minor version from HttpScanVersion is taken as 1.1.
  set_version(minor == 0 ? HVER_1_0 : HVER_1_1);
  path.assign(text.substr(path_start, path_end - path_start));
  return HE_NONE;
}

void HttpRequestMessage::Clear() {
  method = HV_GET;
  path.clear();
  headers().Clear();
  // The version is not reset.
  set_body(nullptr);
}

bool HttpRequestMessage::GetAbsoluteUri(std::string* uri) const {
  if (method == HV_CONNECT) return false;
  // An absolute URL in path (the proxy form) is returned as it stands.
  const HttpUrl url(path);
  if (!url.host().empty()) {
    *uri = path;
    return true;
  }
  std::string host;
  if (!HasHeader(HH_HOST, &host)) return false;
  HttpUrl built;
  built.set_address(host);
  built.set_full_path(path);
  *uri = built.url();
  // True only if the "Host" value gave the built URL a host.
  return !built.host().empty();
}

bool HttpRequestMessage::GetRelativeRequest(std::string* host, std::string* relative_path) const {
  if (method == HV_CONNECT) return false;
  const HttpUrl url(path);
  // A proxy-form path is split into its address and its path with query.
  if (!url.host().empty()) {
    *host = url.address();
    *relative_path = url.full_path();
    return true;
  }
  std::string host_header;
  if (!HasHeader(HH_HOST, &host_header)) return false;
  *host = host_header;
  *relative_path = path;
  return true;
}

}  // namespace talk_base
