// A byte stream as a log output: the log file, a test's capture.
#pragma once

namespace talk_base {

class ByteStream;

// The stream stays the caller's; remove it before closing or destroying it. Each line
// is written whole unless the stream refuses or stops taking bytes.
void AddLogStream(ByteStream* stream, int min_severity);
void RemoveLogStream(ByteStream* stream);

}  // namespace talk_base
