// Fetches the app center's configuration archive and unpacks it into the resource
// folder the UI package reads the app center from. The archive travels only over https
// with the server's certificate checked, to a temporary file of its own (several clients
// share the data root), which is gone once the task reports.
#pragma once

#include <string>

#include "talk_base/base/sigslot.h"

namespace talk_base {
class AsyncHttpRequest;
class SignalThread;
}  // namespace talk_base

struct AppCenterPlaces {
  std::string address;        // the archive's address (server directory entry 23)
  std::string data_root;      // ends with '/': the temporary archive goes here
  std::string target_folder;  // where the entries go: <data root>res/app
};

// Made, used and destroyed on one thread, which must have a current talk_base::Thread
// serving its queue: the request reports there. Its owner destroys it from the done
// signal only by a later destroy.
class AppCenterTask : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Creates the target folder with its missing parents.
  explicit AppCenterTask(AppCenterPlaces places);
  // A download under way is abandoned (its worker has ended when this returns) and its
  // file removed; no done signal follows.
  ~AppCenterTask() override;
  AppCenterTask(const AppCenterTask&) = delete;
  AppCenterTask& operator=(const AppCenterTask&) = delete;

  // Starts the download and returns at once; the done signal follows whatever the outcome
  // (at once when nothing can be fetched).
  void DownloadConfig();
  void set_timeout_ms(int timeout_ms) { timeout_ms_ = timeout_ms; }

  sigslot::signal0<sigslot::single_threaded> SignalDone;

 private:
  void OnDownloadDone(talk_base::SignalThread* request);
  void Unpack();
  void Finish();

  AppCenterPlaces places_;
  std::string archive_path_;  // the temporary archive while it exists, else empty
  int timeout_ms_ = 5000;
  talk_base::AsyncHttpRequest* request_ = nullptr;  // ours from Start until it reports
};
