#include "talk_base/pipe/WorkerThread.h"

#include <exception>
#include <system_error>

#include "talk_base/base/logging.h"
#include "talk_base/pipe/AutoLock.h"
#include "talk_base/pipe/Exception.h"

namespace talk_base {

WorkerThread::~WorkerThread() { wait(); }

bool WorkerThread::resume() {
  std::lock_guard<std::mutex> guard(start_lock_);
  if (resumed_) return false;
  resumed_ = true;
  running_.store(true);  // before the thread exists, so no collector sees it as ended
  try {
    thread_ = std::thread(&WorkerThread::body, this);
  } catch (const std::system_error&) {
    running_.store(false);
    return false;
  }
  return true;
}

void WorkerThread::terminate() {
  stop_.store(true);
  onTerminate();
}

void WorkerThread::wait() {
  std::lock_guard<std::mutex> guard(start_lock_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // asked from its own body: nobody is left to join it
    return;
  }
  thread_.join();
}

void WorkerThread::body() {
  try {
    onBeforeExecute();
    execute();
  } catch (const Exception& e) {
    LOG(LS_WARNING) << "thread ended by an exception: " << e.getMessageUtf8();
  } catch (const std::exception& e) {
    LOG(LS_WARNING) << "thread ended by an exception: " << e.what();
  }
  running_.store(false);
}

ThreadCollector::ThreadCollector(int period_ms) : period_ms_(period_ms) { resume(); }

ThreadCollector::~ThreadCollector() {
  terminate();
  wait();
  AutoLock guard(lock_);
  for (WorkerThread* thread : threads_) {
    thread->terminate();  // a thread still serving would otherwise hold this wait for ever
    thread->wait();
    delete thread;
  }
  threads_.clear();
}

void ThreadCollector::add(WorkerThread* thread) {
  AutoLock guard(lock_);
  threads_.push_back(thread);
}

std::size_t ThreadCollector::count() {
  AutoLock guard(lock_);
  return threads_.size();
}

void ThreadCollector::deleteDead() {
  std::list<WorkerThread*> dead;
  {
    AutoLock guard(lock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if ((*it)->isActive()) {
        ++it;
      } else {
        dead.push_back(*it);
        it = threads_.erase(it);
      }
    }
  }
  for (WorkerThread* thread : dead) {  // outside the lock: a deleted thread may add or count
    thread->wait();
    delete thread;
  }
}

void ThreadCollector::execute() {
  while (!isTerminating()) {
    deleteDead();
    event_.waitForEvent(period_ms_);
  }
}

}  // namespace talk_base
