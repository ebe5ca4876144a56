/*
 * Helpers over any ByteStream that loop over partial reads and writes. Each one treats a Success
 * that moves zero bytes as Block, so none of them can spin on a stalled stream.
 */
#include "talk_base/stream/stream_functions.h"

#include <vector>

namespace talk_base {

StreamResult StreamWriteAll(ByteStream* stream, const void* data, std::size_t length, std::size_t* written,
                            int* error) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t total = 0;
  StreamResult result = StreamResult::Success;
  while (total < length) {
    std::size_t n = 0;
    // The error pointer is passed straight through, so it reports the failing call.
    result = stream->Write(bytes + total, length - total, &n, error);
    if (result == StreamResult::Success && n == 0) result = StreamResult::Block;  // no progress: never spin
    if (result != StreamResult::Success) break;
    total += n;
  }
  // The count is set even when the loop stops early, giving how far the data got.
  if (written) *written = total;
  return result;
}

StreamResult StreamReadLine(ByteStream* stream, std::string* line) {
  line->clear();
  StreamResult result;
  for (;;) {
    char c;
    std::size_t n = 0;
    // Reading one byte at a time avoids consuming anything past the newline.
    result = stream->Read(&c, 1, &n, nullptr);
    if (result == StreamResult::Success && n == 0) result = StreamResult::Block;
    if (result != StreamResult::Success) break;
    // The newline is consumed but not stored; a preceding '\r' stays in the line.
    if (c == '\n') return StreamResult::Success;
    line->push_back(c);
  }
  // Example: "ab" followed by Block returns Success with "ab". Only a stop with nothing collected
  // returns the stopping result, such as EndOfStream.
  return line->empty() ? result : StreamResult::Success;
}

StreamResult CopyStream(ByteStream* source, ByteStream* sink) {
  constexpr std::size_t kBufferSize = 65536;
  // The sink receives data only after the 64 KiB buffer is full or the source ends.
  std::vector<char> buffer(kBufferSize);
  bool at_end = false;
  while (!at_end) {
    std::size_t filled = 0;
    while (filled < kBufferSize) {
      std::size_t n = 0;
      const StreamResult read = source->Read(buffer.data() + filled, kBufferSize - filled, &n, nullptr);
      if (read == StreamResult::EndOfStream) {
        at_end = true;
        break;
      }
      // A Block or Error from the source is returned at once.
      if (read != StreamResult::Success) return read;
      if (n == 0) return StreamResult::Block;
      filled += n;
    }
    std::size_t done = 0;
    while (done < filled) {
      std::size_t n = 0;
      const StreamResult wrote = sink->Write(buffer.data() + done, filled - done, &n, nullptr);
      if (wrote != StreamResult::Success) return wrote;
      if (n == 0) return StreamResult::Block;
      done += n;
    }
  }
  // Reached only after the source reported EndOfStream and every filled byte was written.
  return StreamResult::Success;
}

}  // namespace talk_base
