// A named mutex shared by the processes of one user, with the results of a Windows
// mutex: created anew, already exists, abandoned. It is a non-blocking flock on
// <runtime dir>/<name>.lock, so the kernel releases it when its owner ends. A clean
// release removes the file, so the folder keeps no file of a mutex nobody holds; one
// left by an owner that died stays, and tells the next taker the mutex was abandoned.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"
#include "platform/wait.h"

namespace platform {

enum class MutexOpen {
  CreatedNew,     // nobody held it; owned now when asked to be
  AlreadyExists,  // another holder has it; not owned
  Abandoned,      // asked to own it and got it, but its last owner ended without releasing
};

enum class MutexWait {
  Acquired,
  Abandoned,  // acquired; the last owner ended without releasing
  Timeout,
};

// Lives on one thread at a time. Destroying an owned mutex leaves it abandoned, as a
// Windows mutex is when its owning thread ends; call Release first for a clean hand-over.
class NamedMutex {
 public:
  // initially_owned: take it now when nobody holds it (CreatedNew or Abandoned).
  // Without it, only tells whether someone holds it (AlreadyExists) or not (CreatedNew).
  static Result<NamedMutex> Create(std::string_view name, bool initially_owned);

  NamedMutex(NamedMutex&& other) noexcept;
  NamedMutex& operator=(NamedMutex&& other) noexcept;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  MutexOpen open_result() const { return open_result_; }
  bool owned() const { return owned_; }
  const std::string& path() const { return path_; }

  // Waits until this object owns it (at once when it already does).
  MutexWait Wait(int timeout_ms = kWaitInfinite);
  // Hands it on cleanly and removes the lock file; fails with ERROR_NOT_OWNER when not
  // owned.
  Status Release();

 private:
  NamedMutex(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  bool TryTake(bool* abandoned);  // non-blocking flock; marks the file as held
  bool TakeBlocking(bool* abandoned);
  bool Take(bool blocking, bool* abandoned);
  bool StillNamed() const;       // the path still names the file fd_ has open
  bool Reopen();                 // fd_ := the file the path names now (made when missing)
  bool MarkOwned();              // true when the file already carried an owner mark
  void RemoveWhileHeld();        // unlinks the path; only while we hold the flock

  int fd_ = -1;                  // the open lock file; -1 once moved from
  std::string path_;
  MutexOpen open_result_ = MutexOpen::CreatedNew;
  bool owned_ = false;           // we hold the flock and our mark is in the file
};

}  // namespace platform
