// One update on a thread of its own: the list of files from the installed version to the
// latest, their downloads into the installation's "update" folder with MD5 checks, the
// new version's folder put in place over the installation, and the clean-up. Progress,
// status texts, failures and success go out through four signals.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/Thread.h"
#include "updater/update_list.h"

namespace talk_base {
class SignalThread;
}

namespace updater {

// Created and destroyed by the main object on the UI thread; every step, completion and
// signal runs on the updater's own thread. Destroying it quits and joins that thread;
// requests still running report to nobody.
class OrvaneUpdater : public sigslot::has_slots<>, public talk_base::Thread, public talk_base::MessageHandler {
 public:
  enum State { kListFailed = 1, kCheckFailed = 2, kCopyFailed = 3 };
  static constexpr int kMaxParallelDownloads = 4;
  static constexpr int kListTimeoutMs = 30000;
  static constexpr int kFileTimeoutMs = 600000;

  OrvaneUpdater(std::string server, std::string install_folder, std::string latest, std::string request);
  ~OrvaneUpdater() override;

  // Starts the thread and asks for the list. A second call does nothing.
  virtual void Start();
  // 1 to 4: runs step n - 1 again (the step of failure n; 4 finishes).
  virtual void Retry(int n);

  void Run() override;
  void OnMessage(talk_base::Message* msg) override;

  sigslot::signal1<int> SignalProgress;
  sigslot::signal1<const std::string&> SignalPrompt;
  sigslot::signal0<> SignalSuccess;
  sigslot::signal1<State> SignalState;
  // On its thread, with itself, once it has quit: nothing more comes from this run, and
  // joining it waits for nothing but the thread's exit.
  sigslot::signal1<OrvaneUpdater*> SignalEnded;

  // Read on the updater's thread, or after it ended.
  const std::vector<UpdateFile>& files() const { return files_; }
  std::uint64_t downloaded_bytes() const { return downloaded_bytes_.load(); }

 private:
  void PostStep(int n);
  void GetUpdateInfo();
  void OnUpdateInfo(talk_base::SignalThread* request);
  bool ReadList(const std::string& body);
  void DownloadFiles();
  void StartNextDownloads();
  void DownloadFile(const std::string& path);
  void OnDownloadProgress(std::size_t count);
  void OnFileDownloaded(talk_base::SignalThread* request);
  void FileDone();
  void CheckFiles();
  std::string GetFileMd5(const std::string& path);
  void UpdateFiles();
  void Finish();
  void Prompt(const std::string& text) { SignalPrompt(text); }
  void ProgressPrompt();
  std::string NewVersionFolder() const;

  std::string server_;
  std::string install_folder_;
  std::string latest_;
  std::string request_;
  std::atomic<std::uint64_t> downloaded_bytes_{0};  // added to by the downloads' worker threads
  std::vector<UpdateFile> files_;
  std::deque<std::string> queued_;  // paths waiting for a free download
  int running_ = 0;                 // downloads under way
  std::uint32_t done_count_ = 0;
  std::uint32_t file_count_ = 0;
  std::uint32_t file_size_ = 0;
  std::uint32_t policy_ = 0;
  int step_ = 0;
  bool started_ = false;
};

}  // namespace updater
