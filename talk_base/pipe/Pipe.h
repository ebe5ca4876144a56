// The shared half of a pipe: the lock held around each system call (never across a
// wait) and one event per direction that closing the pipe signals, so a read or write
// waiting in another thread wakes at once.
#pragma once

#include "talk_base/pipe/LocalMutex.h"
#include "talk_base/pipe/WindowsEvent.h"

namespace talk_base {

class Pipe {
 protected:
  Pipe() = default;
  ~Pipe() = default;

  LocalMutex io_lock_;
  WindowsEvent read_event_;   // signalled for good by close; watched beside the socket
  WindowsEvent write_event_;  // likewise for writes
};

}  // namespace talk_base
