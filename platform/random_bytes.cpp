/*
 * Fills a buffer from the kernel's getrandom, calling again until every byte is written.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool SystemRandomBytes(void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::getrandom(out + done, length - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // A zero return counts as failure, so the loop never spins without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform
