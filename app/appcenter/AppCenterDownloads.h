// The app center's configuration downloads after login, on a thread of their own so the
// login never waits for them: one at a time, a newer login's request or a log-out ends
// the one under way, and destroying the object ends it and the thread.
#pragma once

#include <atomic>
#include <memory>

#include "app/appcenter/AppCenterTask.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/StartOnUseThread.h"

// Fetch and Cancel from any thread; the tasks live on the object's own thread. Destroyed
// from any thread but its own (the last holder of the login hooks): the task under way
// is destroyed on its thread before the thread is joined, and requests still queued are
// dropped.
class AppCenterDownloads : public sigslot::has_slots<sigslot::single_threaded>, private talk_base::MessageHandler {
 public:
  explicit AppCenterDownloads(int timeout_ms = 5000);
  ~AppCenterDownloads() override;
  AppCenterDownloads(const AppCenterDownloads&) = delete;
  AppCenterDownloads& operator=(const AppCenterDownloads&) = delete;

  void Fetch(AppCenterPlaces places);
  void Cancel();
  // Downloads that ended and reported, whatever their outcome (not those cancelled).
  int finished() const { return finished_.load(); }

 private:
  enum : std::uint32_t { kFetch = 1, kCancel = 2 };
  // Runs the queue, then lets the task go on the thread that made it.
  class Runner : public talk_base::Runnable {
   public:
    explicit Runner(AppCenterDownloads* owner) : owner_(owner) {}
    void Run(talk_base::Thread* thread) override;

   private:
    AppCenterDownloads* owner_;
  };

  void OnMessage(talk_base::Message* msg) override;
  void OnTaskDone();

  const int timeout_ms_;
  std::atomic<int> finished_{0};
  std::unique_ptr<AppCenterTask> task_;  // the download under way; the thread's only
  Runner runner_{this};
  // Last: stopped first, while the members above still exist. It starts with the first
  // message, a run without a download has none.
  talk_base::StartOnUseThread thread_{&runner_};
};

// Where the shipped client fetches from and unpacks to: the server directory's entry 23
// and <data root>res/app.
AppCenterPlaces AppCenterPlacesOfClient();
