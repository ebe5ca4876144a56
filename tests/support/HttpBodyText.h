// The body an HTTP message collected in its memory stream, as text.
#pragma once

#include <cstddef>
#include <string>

#include "talk_base/http/HttpMessage.h"
#include "talk_base/stream/MemoryBufferStream.h"

namespace test_support {

// "" when the message has no body stream or it is empty; the stream must be a
// MemoryBufferStream, as the tests give their messages.
inline std::string HttpBodyText(const talk_base::HttpMessage& message) {
  auto* memory = static_cast<talk_base::MemoryBufferStream*>(message.body());
  std::size_t size = 0;
  if (memory == nullptr || !memory->GetSize(&size) || size == 0) return "";
  return std::string(memory->GetBuffer(), size);
}

}  // namespace test_support
