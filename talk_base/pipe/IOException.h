// Marks the failures of pipes and streams; otherwise an Exception.
#pragma once

#include "talk_base/pipe/Exception.h"

namespace talk_base {

class IOException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace talk_base
