#include "platform/program_path.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
std::string g_override;  // guarded by g_mutex
// The first answer, kept: a start asks for it many times, and an updater that replaces the
// file later turns the link into "<path> (deleted)". Guarded by g_mutex.
std::string g_read;
}  // namespace

std::string ProgramPath() {
  std::scoped_lock guard(g_mutex);
  if (!g_override.empty()) return g_override;
  if (g_read.empty()) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    g_read.assign(buf, static_cast<std::size_t>(n));
  }
  return g_read;
}

std::string BesideProgram(const std::string& name) {
  const std::string program = ProgramPath();
  const std::size_t slash = program.rfind('/');
  return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + name;
}

void SetProgramPathForTesting(const std::string& path) {
  std::scoped_lock guard(g_mutex);
  g_override = path;
}

}  // namespace platform
