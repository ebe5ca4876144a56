// Counts a file manager's transfer objects until the last member of each is gone, and
// joins the threads that destroyed one of them (a thread cannot join itself), so that the
// manager's end can wait until no transfer and no thread of one is left.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Made by the manager and shared with every transfer it makes, so a transfer that outlives
// the manager's wait still finds it. Its joiner thread runs from the first adoption until
// Close, and after Close until nothing is left; it holds the reaper meanwhile.
class TransferReaper : public std::enable_shared_from_this<TransferReaper> {
 public:
  // A transfer's place in the count: its first member, so it goes last.
  class Presence {
   public:
    explicit Presence(std::shared_ptr<TransferReaper> reaper);  // none: counted nowhere
    ~Presence();
    Presence(const Presence&) = delete;
    Presence& operator=(const Presence&) = delete;
    TransferReaper* reaper() const { return reaper_.get(); }

   private:
    std::shared_ptr<TransferReaper> reaper_;
  };

  // A thread of a transfer that is destroying that transfer: joined once it has ended.
  void Adopt(std::thread thread);
  // No transfer is left and every adopted thread has been joined.
  bool Idle();
  std::size_t live();
  // The manager's end, after its wait: the joiner is joined when nothing is left, else it
  // goes on alone until the last transfer is gone.
  void Close();

 private:
  bool IdleLocked() const { return live_ == 0 && adopted_.empty() && !joining_; }
  void JoinLoop();

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::size_t live_ = 0;
  std::deque<std::thread> adopted_;
  bool joining_ = false;  // the joiner is joining one it took from adopted_
  bool closed_ = false;
  std::thread joiner_;  // started by the first adoption; taken by Close
};
