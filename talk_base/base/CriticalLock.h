// The base library's locks: a re-entrant critical lock, its scope guard, and a scope
// guard over any object with virtual lock and unlock.
#pragma once

#include <mutex>

namespace talk_base {

// Re-entrant for the thread that holds it, as every caller of the system expects.
class CriticalLock {
 public:
  CriticalLock() = default;
  CriticalLock(const CriticalLock&) = delete;
  CriticalLock& operator=(const CriticalLock&) = delete;
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }
  // Lockable, so std::scoped_lock and condition_variable_any accept it.
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class ScopedCriticalLock {
 public:
  explicit ScopedCriticalLock(CriticalLock& lock) : lock_(lock) { lock_.Enter(); }
  ScopedCriticalLock(const ScopedCriticalLock&) = delete;
  ScopedCriticalLock& operator=(const ScopedCriticalLock&) = delete;
  ~ScopedCriticalLock() { lock_.Leave(); }

 private:
  CriticalLock& lock_;
};

// Any object whose lock and unlock are virtual: the signals' locked policy, the mutexes
// of the Windows utility classes.
class Lockable {
 public:
  virtual ~Lockable() = default;
  virtual void lock() = 0;
  virtual void unlock() = 0;
};

class LockableGuard {
 public:
  explicit LockableGuard(Lockable& object) : object_(object) { object_.lock(); }
  LockableGuard(const LockableGuard&) = delete;
  LockableGuard& operator=(const LockableGuard&) = delete;
  ~LockableGuard() { object_.unlock(); }

 private:
  Lockable& object_;
};

}  // namespace talk_base
