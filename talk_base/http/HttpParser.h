// Cuts an incoming HTTP message into its first line, header lines and body (identity or
// chunked) and hands each piece to an overridable step. Lines, chunk sizes and lengths
// from the peer are checked strictly: a malformed one ends the message with an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "talk_base/http/http_common.h"

namespace talk_base {

class HttpParser {
 public:
  enum ProcessResult { PR_CONTINUE = 0, PR_BLOCK = 1, PR_COMPLETE = 2 };
  static constexpr std::size_t SIZE_UNKNOWN = static_cast<std::size_t>(-1);
  // First line, header and trailer lines together; more is an answer nobody sends.
  static constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

  HttpParser() = default;
  HttpParser(const HttpParser&) = delete;
  HttpParser& operator=(const HttpParser&) = delete;
  virtual ~HttpParser() = default;

  // State first line, not chunked, size unknown.
  void reset();
  // Parses what it can of the buffer; processed tells how much was used. PR_CONTINUE
  // asks for more bytes; PR_BLOCK and PR_COMPLETE end the call (error says why).
  ProcessResult Process(const char* buffer, std::size_t length, std::size_t* processed, HttpErrorCode* error);
  // The peer closing now ends the message cleanly: a body read until the close.
  bool is_valid_end_of_input() const { return state_ == ST_DATA && data_size_ == SIZE_UNKNOWN; }
  // Runs OnComplete once per message.
  void complete(HttpErrorCode error);

 protected:
  virtual ProcessResult ProcessFirstLine(const char* line, std::size_t length, HttpErrorCode* error) = 0;
  virtual ProcessResult ProcessHeaderLine(const char* name, std::size_t name_length, const char* value,
                                          std::size_t value_length, HttpErrorCode* error) = 0;
  // May change data_size (an answer to HEAD has no body whatever it says).
  virtual ProcessResult ProcessHeadersDone(bool chunked, std::size_t& data_size, HttpErrorCode* error) = 0;
  virtual ProcessResult ProcessData(const char* data, std::size_t length, std::size_t& read,
                                    HttpErrorCode* error) = 0;
  virtual void OnComplete(HttpErrorCode error) = 0;

 private:
  enum State { ST_LEADER, ST_HEADERS, ST_CHUNKSIZE, ST_CHUNKTERM, ST_TRAILERS, ST_DATA, ST_COMPLETE };

  ProcessResult ProcessLine(const char* line, std::size_t length, HttpErrorCode* error);
  ProcessResult ProcessHeader(const char* line, std::size_t length, HttpErrorCode* error);

  State state_ = ST_LEADER;
  bool chunked_ = false;
  std::size_t data_size_ = SIZE_UNKNOWN;  // body bytes (or bytes of the current chunk) still to come
  std::size_t header_bytes_ = 0;          // line bytes of this message so far
};

}  // namespace talk_base
