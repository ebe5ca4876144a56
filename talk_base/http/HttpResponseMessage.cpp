/*
 * Formats and parses a response's status line. The versioned form "HTTP/x.y code reason" and a
 * bare "HTTP code" with no version are both accepted, and the rest of the line becomes the reason.
 */
#include "talk_base/http/HttpResponseMessage.h"

#include <cstdio>
#include <string_view>

#include "talk_base/base/logging.h"
#include "talk_base/http/http_leader.h"

namespace talk_base {

std::size_t HttpResponseMessage::FormatLeader(char* buffer, std::size_t size) const {
  int written = 0;
  // With no reason, no trailing space is written, for example "HTTP/1.1 204".
  if (message.empty()) {
    written = std::snprintf(buffer, size, "HTTP/%s %lu", HttpVersionName(version()), static_cast<unsigned long>(scode));
  } else {
    written = std::snprintf(buffer, size, "HTTP/%s %lu %.*s", HttpVersionName(version()),
                            static_cast<unsigned long>(scode), static_cast<int>(message.size()), message.data());
  }
  // Returns the characters actually stored: at most size - 1, and 0 on error or zero size.
  if (written < 0 || size == 0) return 0;
  return static_cast<std::size_t>(written) < size ? static_cast<std::size_t>(written) : size - 1;
}

HttpErrorCode HttpResponseMessage::ParseLeader(const char* line, std::size_t length) {
  const std::string_view text(line, length);
  std::size_t pos = 0;
  std::uint32_t status = 0;
  // Some servers answer "HTTP 200" with no version at all.
  std::size_t bare = 4;
  HttpSkipSpace(text, &bare);
  // substr clamps to the text, so lines shorter than four characters just fail this test and fall
  // to the versioned parse.
  if (text.substr(0, 4) == "HTTP" && HttpScanUnsigned(text, &bare, &status)) {
    LOG(LS_VERBOSE) << "HTTP version missing from response";
    set_version(HVER_UNKNOWN);
    pos = bare;
  } else {
    std::uint32_t minor = 0;
    if (!HttpScanVersion(text, &pos, &minor)) return HE_PROTOCOL;
    HttpSkipSpace(text, &pos);
    if (!HttpScanUnsigned(text, &pos, &status)) return HE_PROTOCOL;
    set_version(minor == 0 ? HVER_1_0 : HVER_1_1);
  }
  scode = status;
  HttpSkipSpace(text, &pos);
  // Everything after the code and its following spaces is the reason; it may be empty.
  message.assign(text.substr(pos));
  return HE_NONE;
}

void HttpResponseMessage::Clear() {
  // Resets to the "no answer yet" status. The version is left as it was.
  scode = HC_INTERNAL_SERVER_ERROR;
  message.clear();
  headers().Clear();
}

}  // namespace talk_base
