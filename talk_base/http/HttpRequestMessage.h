// The request of an HTTP transaction: method and path (a path with an optional query,
// or an absolute URL) over the common message.
#pragma once

#include <string>

#include "talk_base/http/HttpMessage.h"

namespace talk_base {

class HttpRequestMessage : public HttpMessage {
 public:
  std::size_t FormatLeader(char* buffer, std::size_t size) const override;
  HttpErrorCode ParseLeader(const char* line, std::size_t length) override;

  HttpMethod method = HV_GET;
  std::string path;

  // Method "GET", no path, no headers, no body.
  void Clear();
  // The URL the request names, from an absolute path or from "Host" and the path.
  bool GetAbsoluteUri(std::string* uri) const;
  // The host and the path for the origin form of the request line.
  bool GetRelativeRequest(std::string* host, std::string* path) const;
};

}  // namespace talk_base
