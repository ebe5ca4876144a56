#include "platform/hot_keys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/error_numbers.h"
#include "platform/message_window.h"
#include "platform/runtime_dir.h"

namespace platform {
namespace {

constexpr std::uint32_t kKnownModifiers = kModAlt | kModControl | kModShift | kModWin;

struct Registration {
  WindowId window;
  int id;
  std::uint32_t modifiers;
  std::uint32_t key;
  int lock_fd;  // holds the combination's lock file; closing it frees the combination
};

struct Table {
  std::mutex lock;
  std::vector<Registration> entries;  // under lock
};

Table& Registrations() {
  static Table* table = new Table;  // never destroyed: held keys are dropped with the process
  return *table;
}

// One lock file per combination in the user's runtime folder: its exclusive flock is the
// registration, so the kernel frees it when the holder ends, however it ends.
Result<int> TakeCombination(std::uint32_t modifiers, std::uint32_t key) {
  Result<std::string> path =
      RuntimePath("hotkey-" + std::to_string(modifiers) + "-" + std::to_string(key), ".lock");
  if (!path.ok()) return path.move_as_status();
  const int fd = ::open(path.value().c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int saved = errno;
    return Status::Error(SystemErrorFromErrno(saved), "open hot-key lock: " + std::to_string(saved));
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int saved = errno;
    if (saved == EINTR) continue;
    ::close(fd);
    if (saved == EWOULDBLOCK) return Status::Error(kErrorHotKeyAlreadyRegistered, "hot key already registered");
    return Status::Error(SystemErrorFromErrno(saved), "lock hot key: " + std::to_string(saved));
  }
  return fd;
}

}  // namespace

Status RegisterHotKey(WindowId window, int id, std::uint32_t modifiers, std::uint32_t key) {
  if (key == 0 || (modifiers & ~kKnownModifiers) != 0) {
    return Status::Error(kErrorInvalidParameter, "hot key: bad modifiers or key");
  }
  if (!IsWindow(window)) return Status::Error(kErrorInvalidWindowHandle, "hot key: no such window");
  Table& table = Registrations();
  std::scoped_lock guard(table.lock);  // one registrant at a time, so two threads cannot both take one key
  Result<int> fd = TakeCombination(modifiers, key);
  if (!fd.ok()) return fd.move_as_status();
  table.entries.push_back({window, id, modifiers, key, fd.value()});
  return Status::OK();
}

Status UnregisterHotKey(WindowId window, int id) {
  Table& table = Registrations();
  std::scoped_lock guard(table.lock);
  bool found = false;
  for (auto it = table.entries.begin(); it != table.entries.end();) {
    if (it->window == window && it->id == id) {
      ::close(it->lock_fd);
      it = table.entries.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  if (!found) return Status::Error(kErrorHotKeyNotRegistered, "hot key not registered");
  return Status::OK();
}

bool PressHotKey(std::uint32_t modifiers, std::uint32_t key) {
  WindowId window = kNoWindow;
  int id = 0;
  {
    Table& table = Registrations();
    std::scoped_lock guard(table.lock);
    for (const Registration& r : table.entries) {
      if (r.modifiers == modifiers && r.key == key) {
        window = r.window;
        id = r.id;
        break;
      }
    }
  }
  if (window == kNoWindow) return false;
  return PostWindowMessage(window, kHotKeyMessage, static_cast<std::uintptr_t>(id), 0);
}

}  // namespace platform
