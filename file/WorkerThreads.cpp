#include "file/WorkerThreads.h"

#include <system_error>

#include "talk_base/base/logging.h"

bool WorkerThreads::Spawn(std::shared_ptr<void> holder, std::function<void()> body) {
  std::scoped_lock guard(mutex_);
  try {
    threads_.emplace_back([holder = std::move(holder), body = std::move(body)]() mutable {
      body();
      body = nullptr;
      holder.reset();  // may free the owner, whose destructor lets this thread go
    });
  } catch (const std::system_error& e) {
    LOG(LS_ERROR) << "file: create thread fail: " << e.what();
    return false;
  }
  return true;
}

void WorkerThreads::JoinAll() {
  std::vector<std::thread> threads;
  {
    std::scoped_lock guard(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& t : threads) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}
