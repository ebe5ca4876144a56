// The one place where C++ exceptions stop before Lua's C frames: Lua is C, its errors are
// longjmps, and an exception must never unwind through its frames.
#pragma once

#include <exception>
#include <utility>

#include "talk_base/base/logging.h"

namespace uiengine {

// Runs body and gives its result; an exception is logged and gives fallback.
template <class F, class R = decltype(std::declval<F&>()())>
R CallGuarded(const char* what, F&& body, R fallback = R()) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LOG(LS_ERROR) << what << ": " << e.what();
  } catch (...) {
    LOG(LS_ERROR) << what << ": unknown exception";
  }
  return fallback;
}

}  // namespace uiengine
