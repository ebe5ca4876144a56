/*
 * Runs each worker thread inside a lambda that keeps its holder alive until the body returns, and
 * joins them all when torn down. A thread that ends up joining itself is handed to the reaper
 * recorded by the last Spawn, or detached if none was recorded.
 */
#include "file/WorkerThreads.h"

#include <system_error>

#include "file/TFileMsg.h"
#include "file/TransferReaper.h"
#include "talk_base/base/logging.h"

bool WorkerThreads::Spawn(std::shared_ptr<TFileMsg> holder, std::function<void()> body) {
  std::scoped_lock guard(mutex_);
  reaper_ = holder->reaper();
  try {
    threads_.emplace_back([holder = std::move(holder), body = std::move(body)]() mutable {
      body();
      // The body's captures are released before holder, while the owner is still alive.
      body = nullptr;
      holder.reset();  // may free the owner, whose destructor hands this thread on
    });
  } catch (const std::system_error& e) {
    LOG(LS_ERROR) << "file: create thread fail: " << e.what();
    return false;
  }
  return true;
}

void WorkerThreads::JoinAll() {
  std::vector<std::thread> threads;
  TransferReaper* reaper = nullptr;
  {
    std::scoped_lock guard(mutex_);
    // Swapping under the lock lets the joins run without holding mutex_.
    threads.swap(threads_);
    reaper = reaper_;
  }
  for (std::thread& t : threads) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      if (reaper != nullptr) {
        reaper->Adopt(std::move(t));
      } else {
        t.detach();
      }
    } else {
      t.join();
    }
  }
}
