// A parser bound to one stream: sends a message (first line, headers, body with or
// without chunked framing) and receives one (first line, headers, body into the
// message's body stream) through a fixed buffer, driven by the stream's events.
#pragma once

#include <cstddef>

#include "talk_base/base/sigslot.h"
#include "talk_base/http/HttpHeaders.h"
#include "talk_base/http/HttpMessage.h"
#include "talk_base/http/HttpParser.h"
#include "talk_base/stream/ByteStream.h"

namespace talk_base {

enum HttpMode { HM_NONE = 0, HM_CONNECT = 1, HM_RECV = 2, HM_SEND = 3 };

// What the owner of a transfer hears. The callbacks may start the next transfer.
class HttpNotify {
 public:
  virtual ~HttpNotify() = default;
  // May change data_size (0 for an answer without a body); an error ends the transfer.
  virtual HttpErrorCode OnHttpHeaderComplete(bool chunked, std::size_t& data_size) = 0;
  virtual void OnHttpComplete(HttpMode mode, HttpErrorCode error) = 0;
  // The stream closed while no transfer ran.
  virtual void OnHttpClosed(HttpErrorCode error) = 0;
};

// Lives on the thread of its stream.
class HttpBase : public HttpParser, public sigslot::has_slots<> {
 public:
  static constexpr std::size_t kBufferSize = 32768;

  HttpBase() = default;

  void notify(HttpNotify* notify) { notify_ = notify; }
  // Only with no transfer and no stream; a stream still opening starts mode connect.
  bool attach(ByteStream* stream);
  ByteStream* stream() { return http_stream_; }
  // Only with no transfer; hands the stream back (null when none).
  ByteStream* detach();
  bool isConnected() const { return http_stream_ != nullptr && http_stream_->GetState() == StreamState::Open; }
  HttpMode mode() const { return mode_; }

  // The message stays the caller's and must outlive the transfer.
  void send(HttpMessage* message);
  void recv(HttpMessage* message);
  // Closes the stream and ends a running transfer with the error.
  void abort(HttpErrorCode error);
  // Drops the body of the message being received.
  void set_ignore_data(bool ignore) { ignore_data_ = ignore; }

 protected:
  ProcessResult ProcessFirstLine(const char* line, std::size_t length, HttpErrorCode* error) override;
  ProcessResult ProcessHeaderLine(const char* name, std::size_t name_length, const char* value,
                                  std::size_t value_length, HttpErrorCode* error) override;
  ProcessResult ProcessHeadersDone(bool chunked, std::size_t& data_size, HttpErrorCode* error) override;
  ProcessResult ProcessData(const char* data, std::size_t length, std::size_t& read, HttpErrorCode* error) override;
  void OnComplete(HttpErrorCode error) override;

 private:
  // True when the transfer ended (error tells how); false to wait for the next event.
  bool DoReceiveLoop(HttpErrorCode* error);
  void ReadAndProcessData();
  void QueueHeaders();
  void FlushData();
  // False when the body could not be read (the transfer has ended).
  bool FillFromBody();
  HttpErrorCode HandleStreamClose(int error);
  void EndTransfer(HttpErrorCode error);
  // A stream that is not open when a transfer starts ends it at once.
  bool StartTransfer(HttpMode mode, HttpMessage* message);
  void OnHttpStreamEvent(ByteStream* stream, int events, int error);
  void OnDocumentEvent(ByteStream* stream, int events, int error);

  HttpMode mode_ = HM_NONE;
  HttpMessage* data_ = nullptr;  // the message in transfer; the caller's
  HttpNotify* notify_ = nullptr;
  ByteStream* http_stream_ = nullptr;  // the caller's; attached between attach and detach
  char buffer_[kBufferSize];
  std::size_t len_ = 0;  // bytes held at the front of buffer_
  bool ignore_data_ = false;
  bool chunk_data_ = false;      // sending: the body goes out in chunks
  bool headers_pending_ = false;  // sending: headers left to queue from header_
  bool body_done_ = false;        // sending: the body reached its end
  HttpHeaders::const_iterator header_;
};

}  // namespace talk_base
