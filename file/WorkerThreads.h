// The threads of one transfer object. Each holds the object while it runs, so the
// object goes only after its last thread let go of it; when that thread is the one
// freeing it, it cannot wait for itself and goes to the transfer's reaper instead.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TFileMsg;
class TransferReaper;

class WorkerThreads {
 public:
  WorkerThreads() = default;
  ~WorkerThreads() { JoinAll(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // False when the thread could not start.
  bool Spawn(std::shared_ptr<TFileMsg> holder, std::function<void()> body);
  // Waits for every thread but the calling one; the owner's destructor calls it first.
  void JoinAll();

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  TransferReaper* reaper_ = nullptr;  // the holder's; its presence outlives this member
};
