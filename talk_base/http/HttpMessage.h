// The part a request and a response share: version, headers and an owned body stream.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "talk_base/http/HttpHeaders.h"
#include "talk_base/http/http_common.h"
#include "talk_base/stream/ByteStream.h"

namespace talk_base {

class HttpMessage {
 public:
  HttpMessage() = default;
  HttpMessage(const HttpMessage&) = delete;
  HttpMessage& operator=(const HttpMessage&) = delete;
  virtual ~HttpMessage() = default;

  // Writes the first line (no line end) into buffer and returns its length; the text is
  // cut to fit and always terminated when size > 0.
  virtual std::size_t FormatLeader(char* buffer, std::size_t size) const = 0;
  virtual HttpErrorCode ParseLeader(const char* line, std::size_t length) = 0;

  HttpVersion version() const { return version_; }
  void set_version(HttpVersion version) { version_ = version; }
  HttpHeaders& headers() { return headers_; }
  const HttpHeaders& headers() const { return headers_; }

  void ChangeHeader(const std::string& name, const std::string& value, HeaderCombine mode) {
    headers_.Change(name, value, mode);
  }
  // Replaces, or with overwrite false adds only when absent.
  void SetHeader(HttpHeader header, const std::string& value, bool overwrite = true) {
    headers_.Change(HttpHeaderName(header), value, overwrite ? HC_REPLACE : HC_NEW);
  }
  void AddHeader(HttpHeader header, const std::string& value) { headers_.Change(HttpHeaderName(header), value, HC_AUTO); }
  void ClearHeader(HttpHeader header) { headers_.Remove(HttpHeaderName(header)); }
  bool HasHeader(HttpHeader header, std::string* value) const { return headers_.Find(HttpHeaderName(header), value); }
  bool HasHeader(const std::string& name, std::string* value) const { return headers_.Find(name, value); }

  ByteStream* body() const { return body_.get(); }
  void set_body(std::unique_ptr<ByteStream> body) { body_ = std::move(body); }
  std::unique_ptr<ByteStream> release_body() { return std::move(body_); }
  // Sets "Content-Type" and the body; "Content-Length" when the stream can tell what
  // is left to read, else chunked transfer coding.
  void SetContent(const std::string& content_type, std::unique_ptr<ByteStream> body);

  // The connection stays open after this message: by "Proxy-Connection" or else
  // "Connection", and without either by the version (1.0 closes).
  bool ShouldKeepAlive() const;

 private:
  HttpVersion version_ = HVER_1_1;
  HttpHeaders headers_;
  std::unique_ptr<ByteStream> body_;
};

}  // namespace talk_base
