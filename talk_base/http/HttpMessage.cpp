/*
 * Fills in the framing headers for a new body, and decides from the headers and the version
 * whether the connection is reused.
 */
#include "talk_base/http/HttpMessage.h"

namespace talk_base {

void HttpMessage::SetContent(const std::string& content_type, std::unique_ptr<ByteStream> body) {
  SetHeader(HH_CONTENT_TYPE, content_type);
  std::size_t available = 0;
  // Availability is asked before the move. A null body or an unknown amount takes the chunked
  // branch.
  const bool known = body != nullptr && body->GetAvailable(&available);
  body_ = std::move(body);
  if (known) {
    SetHeader(HH_CONTENT_LENGTH, std::to_string(available));
  } else {
    SetHeader(HH_TRANSFER_ENCODING, "chunked");
  }
}

bool HttpMessage::ShouldKeepAlive() const {
  std::string value;
  if (HasHeader(HH_PROXY_CONNECTION, &value) || HasHeader(HH_CONNECTION, &value)) {
    // "Proxy-Connection" is checked first and wins. Any value other than "Keep-Alive", such as
    // "close", gives false.
    return HttpEqualNoCase(value, "Keep-Alive");
  }
  return version_ != HVER_1_0;
}

}  // namespace talk_base
