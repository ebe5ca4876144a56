/*
 * Wraps StreamAdapter's read and write to record and signal the byte count of each call that
 * returns Success. Block, Error and EndOfStream leave last_count_ as it was and emit nothing.
 */
#include "talk_base/stream/ProgressStreamAdapter.h"

namespace talk_base {

StreamResult ProgressStreamAdapter::Read(void* buffer, std::size_t length, std::size_t* read, int* error) {
  std::size_t n = 0;
  // A local count is used so the progress is known even when the caller passes null.
  const StreamResult result = StreamAdapter::Read(buffer, length, &n, error);
  if (read) *read = n;
  if (result == StreamResult::Success) {
    last_count_ = n;
    // Slots run before the caller sees the result.
    SignalProgress(n);
  }
  return result;
}

StreamResult ProgressStreamAdapter::Write(const void* data, std::size_t length, std::size_t* written,
                                          int* error) {
  std::size_t n = 0;
  const StreamResult result = StreamAdapter::Write(data, length, &n, error);
  if (written) *written = n;
  if (result == StreamResult::Success) {
    last_count_ = n;
    SignalProgress(n);
  }
  return result;
}

}  // namespace talk_base
