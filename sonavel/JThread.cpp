#include "sonavel/JThread.h"

#include <system_error>

namespace jthread {

JThread::~JThread() {
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // destroyed from its own body: nobody is left to join it
    return;
  }
  Wait();
}

int JThread::Start() {
  std::lock_guard<std::mutex> guard(start_lock_);
  if (running_.load()) return ERR_JTHREAD_ALREADYRUNNING;
  if (thread_.joinable()) thread_.join();  // an earlier run has ended: reap it
  started_signal_.store(false);
  running_.store(true);
  try {
    thread_ = std::thread(&JThread::Body, this);
  } catch (const std::system_error&) {
    running_.store(false);
    return ERR_JTHREAD_CANTSTARTTHREAD;
  }
  started_signal_.wait(false);
  return 0;
}

void JThread::Wait() {
  std::lock_guard<std::mutex> guard(start_lock_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void JThread::ThreadStarted() {
  started_signal_.store(true);
  started_signal_.notify_all();
}

void JThread::Body() {
  void* result = Thread();
  ThreadStarted();  // a body that never said so must not hold Start for ever
  return_value_ = result;
  running_.store(false);
}

}  // namespace jthread
