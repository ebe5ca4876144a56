// An HTTP answer as a server or proxy sends it: status line, header lines, a body by
// length, by chunks or up to the close, read through the connection's parser the way the
// HTTP client reads it, one more answer after another while bytes remain. The stream
// hands out pieces of a size the input picks and blocks between them, so every place a
// read can stop is tried.
//
// Input: one byte giving the piece size less one, then the bytes of the connection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "talk_base/base/logging.h"
#include "talk_base/http/HttpBase.h"
#include "talk_base/http/HttpResponseMessage.h"
#include "talk_base/stream/MemoryBufferStream.h"

namespace {

using talk_base::StreamResult;

class PieceStream : public talk_base::ByteStream {
 public:
  PieceStream(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  talk_base::StreamState GetState() const override { return talk_base::StreamState::Open; }
  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override {
    if (error != nullptr) *error = 0;
    if (at_ == size_) return StreamResult::EndOfStream;
    if (block_next_) {
      block_next_ = false;
      return StreamResult::Block;
    }
    std::size_t n = size_ - at_;
    if (n > piece_) n = piece_;
    if (n > length) n = length;
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    if (read != nullptr) *read = n;
    block_next_ = true;
    return StreamResult::Success;
  }
  StreamResult Write(const void*, std::size_t length, std::size_t* written, int*) override {
    if (written != nullptr) *written = length;
    return StreamResult::Success;
  }
  void Close() override { at_ = size_; }
  bool exhausted() const { return at_ == size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t at_ = 0;
  bool block_next_ = false;
};

struct Ends : talk_base::HttpNotify {
  talk_base::HttpErrorCode OnHttpHeaderComplete(bool, std::size_t&) override { return talk_base::HE_NONE; }
  void OnHttpComplete(talk_base::HttpMode, talk_base::HttpErrorCode e) override {
    done = true;
    error = e;
  }
  void OnHttpClosed(talk_base::HttpErrorCode) override {}
  bool done = false;
  talk_base::HttpErrorCode error = talk_base::HE_NONE;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  talk_base::SetLogDebugSeverity(talk_base::LS_NONE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  PieceStream wire(data + 1, size - 1, static_cast<std::size_t>(data[0]) + 1);
  Ends ends;
  talk_base::HttpBase base;
  base.notify(&ends);
  if (!base.attach(&wire)) std::abort();
  for (int answer = 0; answer < 4 && !wire.exhausted(); ++answer) {
    talk_base::HttpResponseMessage response;
    response.set_body(std::make_unique<talk_base::MemoryBufferStream>());
    ends.done = false;
    base.recv(&response);
    // Two events move at least one byte or end the transfer: more means a stalled parser.
    for (std::size_t events = 0; !ends.done; ++events) {
      if (events > 2 * size + 8) std::abort();
      wire.SignalEvent(&wire, talk_base::SE_READ, 0);
    }
    if (ends.error != talk_base::HE_NONE) break;
  }
  base.detach();
  return 0;
}
