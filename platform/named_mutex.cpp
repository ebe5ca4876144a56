#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/error_numbers.h"
#include "platform/files.h"
#include "platform/runtime_dir.h"

namespace platform {
namespace {

void TruncateFile(int fd) {
  while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
  }
}

int OpenLockFile(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); }

}  // namespace

// The owner writes its pid into the lock file and truncates it when it releases. A taker
// that finds the mark knows the last owner ended while holding it: the mutex is abandoned.
Result<NamedMutex> NamedMutex::Create(std::string_view name, bool initially_owned) {
  Result<std::string> path = RuntimePath(name, ".lock");
  if (!path.ok()) return path.move_as_status().WithPrefix("named mutex: ");
  const int fd = OpenLockFile(path.value());
  if (fd < 0) {
    const int saved = errno;
    return Status::Error(SystemErrorFromErrno(saved), "named mutex: open " + path.value());
  }
  NamedMutex mutex(fd, std::move(path).value());
  bool abandoned = false;
  if (!mutex.TryTake(&abandoned)) {
    mutex.open_result_ = MutexOpen::AlreadyExists;
    return mutex;
  }
  if (!initially_owned) {
    // Only a probe: nobody held it, so a Windows mutex would have been made anew here.
    // A file with an abandoned owner's mark stays for the next taker to see; any other
    // is ours to remove while we hold it.
    if (!abandoned) mutex.RemoveWhileHeld();
    ::flock(mutex.fd_, LOCK_UN);
    mutex.owned_ = false;
    return mutex;
  }
  mutex.open_result_ = abandoned ? MutexOpen::Abandoned : MutexOpen::CreatedNew;
  return mutex;
}

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), open_result_(other.open_result_), owned_(other.owned_) {
  other.fd_ = -1;
  other.owned_ = false;
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    open_result_ = other.open_result_;
    owned_ = other.owned_;
    other.fd_ = -1;
    other.owned_ = false;
  }
  return *this;
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) ::close(fd_);  // an owner's mark stays: the next taker sees it abandoned
}

MutexWait NamedMutex::Wait(int timeout_ms) {
  if (owned_) return MutexWait::Acquired;
  bool abandoned = false;
  if (timeout_ms < 0) {
    if (!TakeBlocking(&abandoned)) return MutexWait::Timeout;
    return abandoned ? MutexWait::Abandoned : MutexWait::Acquired;
  }
  // flock has no time-out: try again in short, growing steps until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto step = std::chrono::milliseconds(1);
  while (!TryTake(&abandoned)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return MutexWait::Timeout;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, deadline - now));
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
  return abandoned ? MutexWait::Abandoned : MutexWait::Acquired;
}

Status NamedMutex::Release() {
  if (!owned_ || fd_ < 0) return Status::Error(kErrorNotOwner, "named mutex: not owned");
  TruncateFile(fd_);  // a file that outlives us by accident must not read as abandoned
  RemoveWhileHeld();
  ::flock(fd_, LOCK_UN);
  owned_ = false;
  return Status::OK();
}

bool NamedMutex::TryTake(bool* abandoned) { return Take(false, abandoned); }

bool NamedMutex::TakeBlocking(bool* abandoned) { return Take(true, abandoned); }

// The file is removed only by its holder, while it holds the flock. A taker that got the
// flock of a file its holder removed meanwhile holds nothing anyone else can see: it
// moves to the file the name has now (making it when missing) and takes that one, so two
// holders of one name can never exist.
bool NamedMutex::Take(bool blocking, bool* abandoned) {
  for (;;) {
    if (fd_ < 0) return false;
    int rc;
    do {
      rc = ::flock(fd_, blocking ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return false;
    if (StillNamed()) break;
    if (!Reopen()) return false;
  }
  *abandoned = MarkOwned();
  return true;
}

bool NamedMutex::StillNamed() const { return PathNamesDescriptor(path_, fd_); }

bool NamedMutex::Reopen() {
  const int fd = OpenLockFile(path_);
  ::close(fd_);  // lets go of the removed file's flock too
  fd_ = fd;
  return fd_ >= 0;
}

void NamedMutex::RemoveWhileHeld() {
  if (StillNamed()) ::unlink(path_.c_str());
}

bool NamedMutex::MarkOwned() {
  struct stat st {};
  const bool marked = ::fstat(fd_, &st) == 0 && st.st_size > 0;
  const std::string mark = std::to_string(::getpid()) + "\n";
  if (marked) TruncateFile(fd_);  // a new or released file is empty already
  if (::pwrite(fd_, mark.data(), mark.size(), 0) != static_cast<ssize_t>(mark.size())) {
    // The flock alone still makes us the owner; only abandonment would go unseen.
  }
  owned_ = true;
  return marked;
}

}  // namespace platform
