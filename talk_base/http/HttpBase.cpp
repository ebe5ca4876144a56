/*
 * Runs one transfer at a time on an attached stream. send, recv or a stream still opening sets
 * mode_, and stream events (OnHttpStreamEvent) or body events (OnDocumentEvent) resume the
 * matching loop until EndTransfer clears the mode and tells the notify target. Sending fills
 * buffer_ in order: the leader, then headers via QueueHeaders, then body bytes via FillFromBody.
 * FlushData writes them out. Receiving reads into the same buffer and feeds HttpParser::Process,
 * whose callbacks store the leader and headers in the message and write the body to its stream.
 * len_ counts the bytes held at the front of buffer_ in either direction.
 */
#include "talk_base/http/HttpBase.h"

#include <cstdio>
#include <cstring>

#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"

namespace talk_base {
namespace {

constexpr int kMaxReadPasses = 20;  // passes per event before the next event continues
constexpr int kCertificateExpired = static_cast<int>(0x80090328u);
constexpr int kAccessDenied = 10013;
constexpr int kStreamNotOpen = 2;
constexpr std::size_t kChunkPrefix = 10;  // "%08x\r\n"
constexpr std::size_t kChunkSuffix = 2;   // "\r\n"

}  // namespace

bool HttpBase::attach(ByteStream* stream) {
  if (mode_ != HM_NONE || http_stream_ != nullptr || stream == nullptr) return false;
  http_stream_ = stream;
  // A stream handed back and lent out again keeps its first connection. A new one made
  // while the stream emits would still hear that event (a close that a retry is
  // answering would end the new connect at once).
  if (!http_stream_->SignalEvent.IsConnected(this)) {
    http_stream_->SignalEvent.Connect(this, &HttpBase::OnHttpStreamEvent);
  }
  // An open stream leaves mode none so send can start at once. One still opening waits in
  // HM_CONNECT for SE_OPEN, which ends that step with HE_NONE.
  mode_ = http_stream_->GetState() == StreamState::Opening ? HM_CONNECT : HM_NONE;
  return true;
}

ByteStream* HttpBase::detach() {
  // Refused mid-transfer, since the loops would go on using http_stream_.
  if (mode_ != HM_NONE) return nullptr;
  ByteStream* stream = http_stream_;
  http_stream_ = nullptr;  // its events are ignored from now on; see attach
  return stream;
}

bool HttpBase::StartTransfer(HttpMode mode, HttpMessage* message) {
  if (mode_ != HM_NONE || message == nullptr) return false;
  mode_ = mode;
  data_ = message;
  ignore_data_ = false;
  chunk_data_ = false;
  if (isConnected()) return true;
  // Reported as the end of this transfer: the owner waits for exactly that.
  EndTransfer(HandleStreamClose(kStreamNotOpen));
  return false;
}

void HttpBase::send(HttpMessage* message) {
  if (!StartTransfer(HM_SEND, message)) return;
  // A message without a body has nothing to read, so it counts as done from the start.
  body_done_ = data_->body() == nullptr;
  if (data_->body() != nullptr) data_->body()->SignalEvent.Connect(this, &HttpBase::OnDocumentEvent);
  std::string encoding;
  chunk_data_ = data_->HasHeader(HH_TRANSFER_ENCODING, &encoding) && encoding == "chunked";
  // Two bytes are held back so the CRLF after the leader always fits.
  len_ = data_->FormatLeader(buffer_, sizeof buffer_ - 2);
  buffer_[len_++] = '\r';
  buffer_[len_++] = '\n';
  header_ = data_->headers().begin();
  // QueueHeaders stops with headers left when the buffer fills; FlushData calls it again after
  // each write frees room.
  headers_pending_ = true;
  QueueHeaders();
  FlushData();
}

void HttpBase::recv(HttpMessage* message) {
  if (!StartTransfer(HM_RECV, message)) return;
  reset();
  ReadAndProcessData();
}

void HttpBase::abort(HttpErrorCode error) {
  if (mode_ == HM_NONE) return;
  // The stream is closed first; EndTransfer then clears the mode and reports the error.
  if (http_stream_ != nullptr) http_stream_->Close();
  EndTransfer(error);
}

void HttpBase::QueueHeaders() {
  const HttpHeaders::const_iterator end = data_->headers().end();
  while (header_ != end) {
    const std::string& name = header_->first;
    const std::string& value = header_->second;
    // Bytes of "name: value\r\n". Example: "Host" and "a.b" give 4+2+3+2 = 11.
    const std::size_t length = name.size() + 2 + value.size() + 2;
    // Staying below size minus 3 leaves room for snprintf's NUL and for the blank-line CRLF that
    // follows the last header.
    if (len_ + length < sizeof buffer_ - 3) {
      std::snprintf(buffer_ + len_, sizeof buffer_ - len_, "%.*s: %.*s\r\n", static_cast<int>(name.size()),
                    name.data(), static_cast<int>(value.size()), value.data());
      len_ += length;
      ++header_;
    } else if (len_ == 0) {
      LOG(LS_WARNING) << "discarding header that is too long: " << name;
      ++header_;
    } else {
      return;  // the buffer goes out first
    }
  }
  buffer_[len_++] = '\r';
  buffer_[len_++] = '\n';
  headers_pending_ = false;
}

bool HttpBase::FillFromBody() {
  ByteStream* body = data_->body();
  if (body_done_ || body == nullptr) return true;
  if (chunk_data_) {
    // Chunk framing needs room for the 10-byte size line, the 2-byte CRLF and at least one data
    // byte.
    if (len_ + kChunkPrefix + kChunkSuffix + 1 > sizeof buffer_) return true;  // no room yet
  } else if (len_ >= sizeof buffer_) {
    return true;
  }
  const std::size_t reserve = chunk_data_ ? kChunkPrefix + kChunkSuffix : 0;
  // Data lands after the space kept for the size line, which is filled in once the count is known.
  char* at = buffer_ + len_ + (chunk_data_ ? kChunkPrefix : 0);
  std::size_t read = 0;
  int error = 0;
  const StreamResult result = body->Read(at, sizeof buffer_ - len_ - reserve, &read, &error);
  if (result == StreamResult::Success) {
    if (read == 0) return true;
    if (chunk_data_) {
      char prefix[kChunkPrefix + 1];
      // read is below the buffer's size, so eight hex digits always hold it.
      std::snprintf(prefix, sizeof prefix, "%08x\r\n", static_cast<unsigned>(read));
      // Only the 10 characters are copied, not snprintf's NUL. Example: 300 bytes read give
      // "0000012c\r\n", then the data, then CRLF, adding 312 to len_.
      std::memcpy(buffer_ + len_, prefix, kChunkPrefix);
      std::memcpy(at + read, "\r\n", kChunkSuffix);
      len_ += kChunkPrefix + read + kChunkSuffix;
    } else {
      len_ += read;
    }
  } else if (result == StreamResult::EndOfStream) {
    body_done_ = true;
  } else if (result == StreamResult::Error) {
    LOG(LS_ERROR) << "talk_base::HttpBase::flush_data: Read error: " << ErrorNumberText(error);
    EndTransfer(HE_STREAM);
    return false;
  }
  return true;  // Block: the body's read event continues
}

void HttpBase::FlushData() {
  // Loops while writes succeed and the mode stays HM_SEND.
  while (mode_ == HM_SEND) {
    if (headers_pending_) {
      QueueHeaders();
    } else {
      if (!FillFromBody()) return;
      // The zero-length chunk that ends the framing goes in once the body is done and 5 bytes fit.
      // Clearing chunk_data_ keeps it from being added twice.
      if (body_done_ && chunk_data_ && len_ + 5 <= sizeof buffer_) {
        std::memcpy(buffer_ + len_, "0\r\n\r\n", 5);
        len_ += 5;
        chunk_data_ = false;
      }
    }
    if (len_ == 0) {
      // Done only when headers, body and any terminating chunk have all been written.
      if (body_done_ && !chunk_data_ && !headers_pending_) EndTransfer(HE_NONE);
      return;  // otherwise the body's next event continues
    }
    std::size_t written = 0;
    int error = 0;
    const StreamResult result = http_stream_->Write(buffer_, len_, &written, &error);
    if (result == StreamResult::Success) {
      // A partial write keeps the unsent tail at the front of the buffer.
      std::memmove(buffer_, buffer_ + written, len_ - written);
      len_ -= written;
    } else if (result == StreamResult::Block) {
      return;  // the stream's write event continues
    } else {
      LOG(LS_ERROR) << "talk_base::HttpBase::flush_data: error";
      // A write error is handled like a close, which ends the send through HandleStreamClose.
      OnHttpStreamEvent(http_stream_, SE_CLOSE, error);
      return;
    }
  }
}

bool HttpBase::DoReceiveLoop(HttpErrorCode* error) {
  bool needs_more = false;  // the parser used what it had and asked for more
  // Passes run from 0 to kMaxReadPasses inclusive, 21 in all, before the event is given up.
  for (int pass = 0; pass <= kMaxReadPasses; ++pass) {
    bool closed = false;
    int close_error = 0;
    // A full buffer skips the read and parses what is held.
    if (len_ < sizeof buffer_) {
      std::size_t read = 0;
      int read_error = 0;
      const StreamResult result = http_stream_->Read(buffer_ + len_, sizeof buffer_ - len_, &read, &read_error);
      if (result == StreamResult::Success) {
        len_ += read;
      } else if (result == StreamResult::Block) {
        if (needs_more) return false;
      } else {
        closed = true;
        // End of stream counts as a clean close with error 0.
        close_error = result == StreamResult::EndOfStream ? 0 : read_error;
      }
    } else if (needs_more) {
      *error = HE_OVERFLOW;  // a line longer than the whole buffer
      return true;
    }
    // Bytes held from an earlier event are parsed before a close is taken.
    if (closed && (needs_more || len_ == 0)) {
      *error = HandleStreamClose(close_error);
      return true;
    }
    std::size_t processed = 0;
    const ProcessResult result = Process(buffer_, len_, &processed, error);
    // Unparsed bytes move to the front so the next read appends after them.
    std::memmove(buffer_, buffer_ + processed, len_ - processed);
    len_ -= processed;
    // The body stream is full; its write event resumes parsing through OnDocumentEvent.
    if (result == PR_BLOCK) return false;
    if (result == PR_COMPLETE) return true;
    // PR_CONTINUE: the parser used what it could and wants more input.
    needs_more = true;
    if (closed) {
      *error = HandleStreamClose(close_error);
      return true;
    }
  }
  LOG(LS_WARNING) << "talk_base::HttpBase::DoReceiveLoop: danger of starvation";
  return false;
}

void HttpBase::ReadAndProcessData() {
  HttpErrorCode error = HE_NONE;
  // A false return leaves the transfer running until the next stream or body event.
  if (DoReceiveLoop(&error)) complete(error);
}

HttpErrorCode HttpBase::HandleStreamClose(int error) {
  if (http_stream_ != nullptr) http_stream_->Close();
  if (error == 0) {
    // A clean close succeeds only while receiving a message that the parser accepts as ending at
    // end of input. Any other clean close is a disconnect.
    return (mode_ == HM_RECV && is_valid_end_of_input()) ? HE_NONE : HE_DISCONNECTED;
  }
  if (error == kAccessDenied) return HE_AUTH;
  if (error == kCertificateExpired) return HE_CERTIFICATE_EXPIRED;
  LOG(LS_ERROR) << "talk_base::HttpBase::HandleStreamClose: (" << error << ") " << SystemErrorText(error);
  return mode_ == HM_CONNECT ? HE_CONNECT_FAILED : HE_SOCKET_ERROR;
}

void HttpBase::EndTransfer(HttpErrorCode error) {
  // The mode is saved and cleared before the callback, so the notify target can start the next
  // transfer from inside it.
  const HttpMode mode = mode_;
  mode_ = HM_NONE;
  if (data_ != nullptr && data_->body() != nullptr) data_->body()->SignalEvent.Disconnect(this);
  data_ = nullptr;
  len_ = 0;
  if (notify_ != nullptr) notify_->OnHttpComplete(mode, error);  // may start the next transfer
}

void HttpBase::OnHttpStreamEvent(ByteStream* stream, int events, int error) {
  // Events from a stream that was detached but is still connected (see attach) are dropped here.
  if (stream != http_stream_) return;
  if ((events & SE_OPEN) && mode_ == HM_CONNECT) {
    EndTransfer(HE_NONE);
    return;
  }
  if ((events & SE_WRITE) && mode_ == HM_SEND) {
    FlushData();
    return;
  }
  if ((events & SE_READ) && mode_ == HM_RECV) {
    ReadAndProcessData();
    return;
  }
  if ((events & SE_CLOSE) == 0) return;
  const HttpErrorCode result = HandleStreamClose(error);
  // A close while receiving goes through complete, so the parser sees the end. With no transfer
  // running, the owner hears OnHttpClosed.
  if (mode_ == HM_RECV) {
    complete(result);
  } else if (mode_ != HM_NONE) {
    EndTransfer(result);
  } else if (notify_ != nullptr) {
    notify_->OnHttpClosed(result);
  }
}

void HttpBase::OnDocumentEvent(ByteStream* stream, int events, int error) {
  if (data_ == nullptr || stream != data_->body()) return;
  // Receiving: the body has room again, so parsing resumes. Sending: the body has data, so
  // flushing resumes.
  if ((events & SE_WRITE) && mode_ == HM_RECV) {
    ReadAndProcessData();
    return;
  }
  if ((events & SE_READ) && mode_ == HM_SEND) {
    FlushData();
    return;
  }
  if (events & SE_CLOSE) {
    LOG(LS_ERROR) << "talk_base::HttpBase::OnDocumentEvent: Read error: " << ErrorNumberText(error);
    EndTransfer(HE_STREAM);
  }
}

HttpParser::ProcessResult HttpBase::ProcessFirstLine(const char* line, std::size_t length, HttpErrorCode* error) {
  *error = data_->ParseLeader(line, length);
  // A bad first line ends the parse with that error.
  return *error == HE_NONE ? PR_CONTINUE : PR_COMPLETE;
}

HttpParser::ProcessResult HttpBase::ProcessHeaderLine(const char* name, std::size_t name_length, const char* value,
                                                      std::size_t value_length, HttpErrorCode*) {
  data_->ChangeHeader(std::string(name, name_length), std::string(value, value_length), HC_AUTO);
  return PR_CONTINUE;
}

HttpParser::ProcessResult HttpBase::ProcessHeadersDone(bool chunked, std::size_t& data_size, HttpErrorCode* error) {
  *error = notify_ != nullptr ? notify_->OnHttpHeaderComplete(chunked, data_size) : HE_NONE;
  if (*error != HE_NONE) return PR_COMPLETE;
  if (data_ != nullptr && data_->body() != nullptr) {
    // Body events are connected only now, once body bytes can arrive.
    data_->body()->SignalEvent.Connect(this, &HttpBase::OnDocumentEvent);
  }
  return PR_CONTINUE;
}

HttpParser::ProcessResult HttpBase::ProcessData(const char* data, std::size_t length, std::size_t& read,
                                                HttpErrorCode* error) {
  ByteStream* body = data_ != nullptr ? data_->body() : nullptr;
  if (ignore_data_ || body == nullptr) {
    // Dropped data still counts as read, so the parser moves past it.
    read = length;
    return PR_CONTINUE;
  }
  int write_error = 0;
  switch (body->Write(data, length, &read, &write_error)) {
    case StreamResult::Success:
      return PR_CONTINUE;
    case StreamResult::Block:
      return PR_BLOCK;
    case StreamResult::EndOfStream:
      LOG(LS_ERROR) << "talk_base::HttpBase::ProcessData: Unexpected EOS";
      *error = HE_STREAM;
      return PR_COMPLETE;
    case StreamResult::Error:
    default:
      LOG(LS_ERROR) << "talk_base::HttpBase::ProcessData: Write error: " << ErrorNumberText(write_error);
      *error = HE_STREAM;
      return PR_COMPLETE;
  }
}

void HttpBase::OnComplete(HttpErrorCode error) {
  LOG(LS_VERBOSE) << "talk_base::HttpBase::OnComplete: " << error;
  EndTransfer(error);
}

}  // namespace talk_base
