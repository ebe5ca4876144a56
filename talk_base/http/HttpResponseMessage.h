// The response of an HTTP transaction: status code and reason over the common message.
// Status 500 with no reason is also the state "no answer has arrived".
#pragma once

#include <cstdint>
#include <string>

#include "talk_base/http/HttpMessage.h"

namespace talk_base {

class HttpResponseMessage : public HttpMessage {
 public:
  std::size_t FormatLeader(char* buffer, std::size_t size) const override;
  HttpErrorCode ParseLeader(const char* line, std::size_t length) override;

  std::uint32_t scode = HC_INTERNAL_SERVER_ERROR;
  std::string message;

  // Status 500, no reason, no headers; the body stream stays.
  void Clear();
};

}  // namespace talk_base
