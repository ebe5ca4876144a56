// A temporary thread object that stands for the calling OS thread while it has none,
// for instance while a plain OS thread waits in a synchronous send.
#pragma once

#include "talk_base/thread/Thread.h"

namespace talk_base {

class ScopedCurrentThread : public Thread {
 public:
  ScopedCurrentThread();
  ~ScopedCurrentThread() override;
};

}  // namespace talk_base
