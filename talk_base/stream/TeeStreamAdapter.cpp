/*
 * Forwards reads and writes to the wrapped stream and copies the bytes that actually moved into
 * tap_ through StreamWriteAll. The first tap result other than Success sticks in tap_result_, so
 * every later call skips the tap. The wrapped stream's result and count are returned unchanged.
 */
#include "talk_base/stream/TeeStreamAdapter.h"

#include "talk_base/stream/stream_functions.h"

namespace talk_base {

TeeStreamAdapter::TeeStreamAdapter(std::unique_ptr<ByteStream> stream, std::unique_ptr<ByteStream> tap)
    : StreamAdapter(std::move(stream)), tap_(std::move(tap)) {}

StreamResult TeeStreamAdapter::Read(void* buffer, std::size_t length, std::size_t* read, int* error) {
  std::size_t n = 0;
  const StreamResult result = StreamAdapter::Read(buffer, length, &n, error);
  if (read) *read = n;
  // Only the n bytes actually read are copied, not the whole buffer.
  if (result == StreamResult::Success) Tap(buffer, n);
  return result;
}

StreamResult TeeStreamAdapter::Write(const void* data, std::size_t length, std::size_t* written, int* error) {
  std::size_t n = 0;
  const StreamResult result = StreamAdapter::Write(data, length, &n, error);
  if (written) *written = n;
  if (result == StreamResult::Success) Tap(data, n);
  return result;
}

void TeeStreamAdapter::Tap(const void* data, std::size_t length) {
  // A null tap simply receives nothing.
  if (tap_result_ != StreamResult::Success || !tap_) return;
  int error = 0;
  // StreamWriteAll turns a zero-byte write into Block, so a stalled tap stops here instead of
  // looping.
  tap_result_ = StreamWriteAll(tap_.get(), data, length, nullptr, &error);
  tap_error_ = error;
}

}  // namespace talk_base
