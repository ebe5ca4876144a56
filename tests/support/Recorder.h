// What other threads report to a test, kept under one lock, and a bounded wait for a
// condition over it. A fake derives from Recorder (or holds one) and changes its records
// only through Change; RecordList is the common case of items kept in arrival order.
// The deadline only bounds a failure: a wait returns as soon as its condition holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace test_support {

class Recorder {
 public:
  // f() runs under the lock; every waiter looks again. The wake-up is given under the lock
  // too, so a waiter that returns and destroys the recorder cannot race it.
  template <class F>
  void Change(F&& f) {
    std::lock_guard<std::mutex> guard(lock_);
    f();
    changed_.notify_all();
  }

  template <class F>
  auto Read(F&& f) {
    std::lock_guard<std::mutex> guard(lock_);
    return f();
  }

  // True as soon as condition() holds, false at the deadline. The condition runs under the
  // lock: it reads the records directly, never through Read.
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kWaitDeadline) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, deadline, condition);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

template <class T>
class RecordList {
 public:
  void Add(T item) {
    recorder_.Change([&] { items_.push_back(std::move(item)); });
  }
  std::vector<T> Items() {
    return recorder_.Read([&] { return items_; });
  }
  std::size_t Count() {
    return recorder_.Read([&] { return items_.size(); });
  }
  // What came so far; the list starts again empty.
  std::vector<T> Take() {
    return recorder_.Read([&] { return std::exchange(items_, {}); });
  }
  bool WaitCount(std::size_t n, std::chrono::milliseconds deadline = kWaitDeadline) {
    return recorder_.WaitFor([&] { return items_.size() >= n; }, deadline);
  }
  // True once an item satisfies match.
  template <class Match>
  bool WaitForItem(Match match, std::chrono::milliseconds deadline = kWaitDeadline) {
    return recorder_.WaitFor(
        [&] {
          for (const T& item : items_) {
            if (match(item)) return true;
          }
          return false;
        },
        deadline);
  }

 private:
  Recorder recorder_;
  std::vector<T> items_;
};

}  // namespace test_support
