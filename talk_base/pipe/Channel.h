// Both directions of one connection, and a close that another thread may call.
#pragma once

#include "talk_base/pipe/InputStream.h"
#include "talk_base/pipe/OutputStream.h"

namespace talk_base {

class Channel : public InputStream, public OutputStream {
 public:
  virtual void close() = 0;
};

}  // namespace talk_base
