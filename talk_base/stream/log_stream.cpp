/*
 * Lets a caller-owned ByteStream act as a log output. The stream is registered with the logging
 * core as an opaque pointer together with WriteLine, which pushes each line through the stream's
 * Write until it is all taken.
 */
#include "talk_base/stream/log_stream.h"

#include <cstddef>
#include <string>

#include "talk_base/base/logging.h"
#include "talk_base/stream/ByteStream.h"

namespace talk_base {
namespace {

void WriteLine(void* output, const std::string& line) {
  auto* stream = static_cast<ByteStream*>(output);
  std::size_t done = 0;
  while (done < line.size()) {
    std::size_t written = 0;
    int error = 0;
    // The stream's error code is not passed on; the rest of the line is dropped.
    if (stream->Write(line.data() + done, line.size() - done, &written, &error) != StreamResult::Success) return;
    if (written == 0) return;  // a stream that takes nothing would hold every logging thread here
    done += written;
  }
}

}  // namespace

void AddLogStream(ByteStream* stream, int min_severity) { AddLogOutput(stream, &WriteLine, min_severity); }

void RemoveLogStream(ByteStream* stream) { RemoveLogOutput(stream); }

}  // namespace talk_base
