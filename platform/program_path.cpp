#include "platform/program_path.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
std::string g_override;  // guarded by g_mutex
}  // namespace

std::string ProgramPath() {
  {
    std::scoped_lock guard(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<std::size_t>(n));
}

void SetProgramPathForTesting(const std::string& path) {
  std::scoped_lock guard(g_mutex);
  g_override = path;
}

}  // namespace platform
