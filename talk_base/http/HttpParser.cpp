/*
 * Runs the state machine behind Process. Line states (first line, headers, chunk size, chunk
 * terminator, trailers) are cut at line feeds with trailing whitespace trimmed. Data states pass
 * raw bytes to ProcessData, bounded by the count still expected. Header lines are screened for
 * "Content-Length" and "Transfer-Encoding", which set the body framing, before they reach
 * ProcessHeaderLine. A header byte budget and strict number parsing end malformed input with an
 * error. Subclasses supply the per-piece steps and get OnComplete once through complete().
 */
#include "talk_base/http/HttpParser.h"

#include <cstring>
#include <string_view>

#include "talk_base/base/logging.h"

namespace talk_base {
namespace {

// The same six characters isspace accepts in the C locale, without depending on the current
// locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The whole text as a number in the base; false for anything else or an overflow.
bool ParseWhole(std::string_view text, unsigned base, std::size_t limit, std::size_t* value) {
  // An empty value is refused, so a "Content-Length:" header with nothing after it is a protocol
  // error.
  if (text.empty()) return false;
  std::size_t v = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // The check is v*base+digit <= limit, rearranged so it cannot overflow. In base 16 with limit
    // 0xFFFFFFFF, v=0xFFFFFFF and digit 15 give (0xFFFFFFFF-15)/16 = 0xFFFFFFF, so the digit is
    // accepted and v reaches 0xFFFFFFFF. Any further digit is refused.
    if (v > (limit - digit) / base) return false;
    v = v * base + digit;
  }
  *value = v;
  return true;
}

}  // namespace

// Called between messages. After ST_COMPLETE, Process consumes nothing until this runs.
void HttpParser::reset() {
  state_ = ST_LEADER;
  chunked_ = false;
  data_size_ = SIZE_UNKNOWN;
  header_bytes_ = 0;
}

HttpParser::ProcessResult HttpParser::Process(const char* buffer, std::size_t length, std::size_t* processed,
                                              HttpErrorCode* error) {
  *processed = 0;
  *error = HE_NONE;
  if (state_ == ST_COMPLETE) return PR_COMPLETE;
  while (true) {
    if (state_ < ST_DATA) {
      const char* start = buffer + *processed;
      // Only unconsumed bytes are searched. A line with no line feed yet returns PR_CONTINUE, and
      // processed then covers only the whole lines already handled, so the caller must present the
      // tail again with more bytes.
      const auto* feed = static_cast<const char*>(std::memchr(start, '\n', length - *processed));
      if (feed == nullptr) return PR_CONTINUE;
      const char* end = feed;
      *processed = static_cast<std::size_t>(feed - buffer) + 1;
      while (end > start && IsSpace(end[-1])) --end;
      const ProcessResult result = ProcessLine(start, static_cast<std::size_t>(end - start), error);
      LOG(LS_VERBOSE) << "Processed line, result=" << result;
      if (result != PR_CONTINUE) return result;
    } else if (data_size_ == 0) {
      if (!chunked_) return PR_COMPLETE;
      state_ = ST_CHUNKTERM;
    } else {
      std::size_t available = length - *processed;
      if (available == 0) return PR_CONTINUE;
      // With SIZE_UNKNOWN (read until close), everything buffered is offered.
      if (data_size_ != SIZE_UNKNOWN && available > data_size_) available = data_size_;
      std::size_t read = 0;
      const ProcessResult result = ProcessData(buffer + *processed, available, read, error);
      LOG(LS_VERBOSE) << "Processed data, result: " << result << " read: " << read << " err: " << *error;
      if (result != PR_CONTINUE) return result;
      if (read == 0) return PR_BLOCK;  // nothing was taken: wait for room rather than spin
      *processed += read;
      // For example, a 10-byte chunk of which ProcessData took 4 leaves 6.
      if (data_size_ != SIZE_UNKNOWN) data_size_ -= read;
    }
  }
}

// The state guard makes OnComplete fire at most once until reset.
void HttpParser::complete(HttpErrorCode error) {
  if (state_ < ST_COMPLETE) {
    state_ = ST_COMPLETE;
    OnComplete(error);
  }
}

HttpParser::ProcessResult HttpParser::ProcessLine(const char* line, std::size_t length, HttpErrorCode* error) {
  // Not the text: header lines can carry cookies and credentials.
  LOG(LS_VERBOSE) << "HttpParser::ProcessLine[" << state_ << "]: " << length << " bytes";
  if (state_ == ST_LEADER || state_ == ST_HEADERS || state_ == ST_TRAILERS) {
    // The +2 stands for the line end that Process trimmed, so a 100-byte line adds 102 to the
    // budget.
    header_bytes_ += length + 2;
    if (header_bytes_ > kMaxHeaderBytes) {
      *error = HE_OVERFLOW;
      return PR_COMPLETE;
    }
  }
  switch (state_) {
    case ST_LEADER:
      state_ = ST_HEADERS;
      return ProcessFirstLine(line, length, error);
    case ST_HEADERS:
      if (length > 0) return ProcessHeader(line, length, error);
      // A blank line ends the headers. Framing follows whatever "Transfer-Encoding" set while the
      // headers were read.
      state_ = chunked_ ? ST_CHUNKSIZE : ST_DATA;
      return ProcessHeadersDone(chunked_, data_size_, error);
    case ST_CHUNKSIZE: {
      // At most 32 bits of size; anything longer or not hexadecimal is refused.
      std::size_t size = 0;
      // The whole line must be hexadecimal, so a size line with an extension, such as "1a;x=y", is
      // refused.
      if (!ParseWhole(std::string_view(line, length), 16, 0xFFFFFFFFu, &size)) {
        *error = HE_PROTOCOL;
        return PR_COMPLETE;
      }
      data_size_ = size;
      // Size 0 is the last chunk; trailer lines follow up to a blank line.
      state_ = size == 0 ? ST_TRAILERS : ST_DATA;
      return PR_CONTINUE;
    }
    case ST_CHUNKTERM:
      if (length > 0) {
        *error = HE_PROTOCOL;
        return PR_COMPLETE;
      }
      state_ = chunked_ ? ST_CHUNKSIZE : ST_DATA;
      return PR_CONTINUE;
    case ST_TRAILERS:
      // Trailer lines count against the header budget but are dropped.
      if (length == 0) return PR_COMPLETE;
      return PR_CONTINUE;
    // Process never hands lines here in ST_DATA or ST_COMPLETE.
    default:
      *error = HE_PROTOCOL;
      return PR_COMPLETE;
  }
}

// Leading spaces of the value are skipped here, and trailing ones were trimmed by Process. Spaces
// before the colon stay in the name, so "Content-Length :" does not match below.
HttpParser::ProcessResult HttpParser::ProcessHeader(const char* line, std::size_t length, HttpErrorCode* error) {
  const auto* colon = static_cast<const char*>(std::memchr(line, ':', length));
  if (colon == nullptr) {
    *error = HE_PROTOCOL;
    return PR_COMPLETE;
  }
  const std::size_t name_length = static_cast<std::size_t>(colon - line);
  const char* value = colon + 1;
  const char* end = line + length;
  while (value < end && IsSpace(*value)) ++value;
  const std::string_view name(line, name_length);
  const std::string_view text(value, static_cast<std::size_t>(end - value));
  if (HttpEqualNoCase(name, HttpHeaderName(HH_CONTENT_LENGTH))) {
    std::size_t size = 0;
    // The limit is one below SIZE_UNKNOWN, so a parsed length can never equal the "read until
    // close" marker.
    if (!ParseWhole(text, 10, SIZE_UNKNOWN - 1, &size)) {
      *error = HE_PROTOCOL;
      return PR_COMPLETE;
    }
    // A later "Content-Length" line overrides an earlier one.
    data_size_ = size;
  } else if (HttpEqualNoCase(name, HttpHeaderName(HH_TRANSFER_ENCODING))) {
    if (HttpEqualNoCase(text, "chunked")) {
      chunked_ = true;
    } else if (HttpEqualNoCase(text, "identity")) {
      chunked_ = false;
    } else {
      *error = HE_PROTOCOL;
      return PR_COMPLETE;
    }
  }
  // The name is passed as the start of the line plus its length, not as a separate string.
  return ProcessHeaderLine(line, name_length, value, text.size(), error);
}

}  // namespace talk_base
