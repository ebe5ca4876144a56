// Fakes for the queue and thread tests: a socket server that advances a manual clock
// instead of waiting, a handler that records what it runs, and a bounded wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "talk_base/thread/MessageData.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/SocketServer.h"
#include "tests/support/WaitUntil.h"

namespace queue_fakes {

// Wait(ms) returns at once, having moved the clock on by ms, so a queue's timing runs
// in no time at all. A forever wait moves nothing.
class ManualSocketServer : public talk_base::SocketServer {
 public:
  talk_base::AsyncSocket* CreateSocket(int, int) override { return nullptr; }
  talk_base::AsyncSocket* CreateAsyncSocket(int, int) override { return nullptr; }
  void SetMessageQueue(talk_base::MessageQueue*) override {}
  bool Wait(int ms, bool) override {
    waits.push_back(ms);
    if (ms > 0) now += static_cast<std::uint32_t>(ms);
    return ms != talk_base::kForever;  // a forever wait here would never end
  }
  void WakeUp() override { ++wakeups; }
  std::function<std::uint32_t()> Clock() {
    return [this] { return now; };
  }

  std::uint32_t now = 1000;
  std::vector<int> waits;
  int wakeups = 0;
};

// Sets a flag when deleted, so a test sees who freed message data and when.
class TrackedData : public talk_base::MessageData {
 public:
  explicit TrackedData(bool* deleted) : deleted_(deleted) {}
  ~TrackedData() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

// Records the ids it runs and owns (deletes) the data handed to it.
class RecordingHandler : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message* msg) override {
    {
      std::scoped_lock guard(lock_);
      ids_.push_back(msg->id);
    }
    delete msg->data;
  }
  std::vector<std::uint32_t> ids() {
    std::scoped_lock guard(lock_);
    return ids_;
  }

 private:
  std::mutex lock_;
  std::vector<std::uint32_t> ids_;
};

// Polls for a condition set by another thread; the deadline only bounds a failure.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  return test_support::WaitUntil(done, test_support::PollStep(), deadline);
}

}  // namespace queue_fakes
