/*
 * Passes each debug text to the test hook under the mutex, then to standard error when the
 * environment variable is set to a non-empty value.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
std::function<void(std::string_view)> g_hook;  // guarded by g_mutex
}  // namespace

void DebugOutput(std::string_view text) {
  {
    std::scoped_lock guard(g_mutex);
    if (g_hook) g_hook(text);
  }
  // Read once, at the first call; later changes to the environment are not seen.
  static const bool to_stderr = [] {
    const char* on = std::getenv("ORVANE_DEBUG_OUTPUT");
    return on != nullptr && *on != '\0';
  }();
  if (to_stderr) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

void SetDebugOutputHookForTesting(std::function<void(std::string_view)> hook) {
  std::scoped_lock guard(g_mutex);
  g_hook = std::move(hook);
}

}  // namespace platform
