// The free functions over byte streams: write everything, read a line, copy a stream.
// A Success that moved no bytes counts as Block here, so a stuck stream never makes
// them spin.
#pragma once

#include <cstddef>
#include <string>

#include "talk_base/stream/ByteStream.h"

namespace talk_base {

// Writes until all of it is written or a result other than Success comes; that last
// result is returned (Success for nothing to write).
StreamResult StreamWriteAll(ByteStream* stream, const void* data, std::size_t length, std::size_t* written,
                            int* error);
// One line without its '\n' (a '\r' before it stays). Success when the newline came or
// anything was read, else the result that stopped it.
StreamResult StreamReadLine(ByteStream* stream, std::string* line);
// Copies until the source ends; Success then, else the first result that stopped it.
StreamResult CopyStream(ByteStream* source, ByteStream* sink);
inline bool StreamRewind(ByteStream* stream) { return stream->SetPosition(0); }

}  // namespace talk_base
