// Connects to a named pipe served by another program of this user.
#pragma once

#include <memory>

#include "talk_base/pipe/NamedPipe.h"

namespace talk_base {

class PipeClient {
 public:
  // The pipe's name, without any prefix. Neither retries nor waits for a busy pipe.
  // Throws Exception "Connect to pipe server failed, error code = %d" with the system
  // number: 2 nobody serves it, 123 a name that cannot be a file name, 231 busy,
  // 5 a server of another user.
  static std::unique_ptr<NamedPipe> connect(const char16_t* name);
};

}  // namespace talk_base
