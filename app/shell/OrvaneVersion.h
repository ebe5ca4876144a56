// The version check at start-up and the hand-over to the updater: asks the update server
// for the latest version and, when this client is older, starts a copy of the updater and
// lets the client end. Lives on the UI thread, on the stack of the program's entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "talk_base/base/sigslot.h"

class BuildConfig;

namespace talk_base {
class SignalThread;
}

inline constexpr const char* kUpdaterMutexName = "OrvaneUpdater";
inline constexpr const char* kUpdaterName = "OrvaneUpdate";
inline constexpr const char* kUpdaterCopyName = "OrvaneUpdateTemp";
inline constexpr int kVersionCheckTimeoutMs = 5000;

class OrvaneVersion : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // config gives the update address and its query; it outlives this object.
  explicit OrvaneVersion(const BuildConfig& config);

  // True when the updater is not running: nobody holds its mutex.
  bool IsUpdaterIdle();
  // This program's product version, "3.2.3.0".
  std::string CurrentVersion();
  // Asks the update server and serves this thread's queue until the answer comes or the
  // time limit passes: the reported version when it is four dot-separated numbers, else
  // empty text.
  std::string LatestVersion() { return AskLatestVersion() ? AwaitLatestVersion() : latest_; }
  // The same in two steps, so that the asking thread can do other work while the request
  // is out: Ask sends it (false when there is nothing to ask, or it was asked already);
  // Await serves this thread's queue until it has reported or the time limit, counted
  // from the asking, has passed.
  bool AskLatestVersion();
  std::string AwaitLatestVersion();
  // Negative when a is older than b, 0 when equal, positive when newer: the first
  // differing part's difference. Missing parts count as 0.
  static int CompareVersion(const std::string& a, const std::string& b);
  // The version in the update server's answer: its member "version" when that is a
  // version text, else empty text.
  static std::string VersionFromAnswer(std::string_view body);

  // Starts the updater's copy with the update address, this program's path and both
  // versions; true when it was started.
  bool RunUpdater(const std::string& latest, const std::string& current);
  // Fetches the updater of that version into target; true when the server answered 200
  // with a body. Only from an "https://" update address.
  bool DownloadUpdater(const std::string& target, const std::string& version);

  void OnVersionReply(talk_base::SignalThread* request);

  // True once the request has reported, whatever it brought. A request given up by the
  // wait still reports later, to this thread.
  bool replied() const { return replied_; }

  void set_timeout_ms(int timeout_ms) { timeout_ms_ = timeout_ms; }
  // The monotonic millisecond clock the time limit is counted on; tests drive their own.
  using Clock = std::function<std::uint32_t()>;
  void set_clock(Clock clock) { clock_ = std::move(clock); }

 private:
  const BuildConfig& config_;
  std::string latest_;       // written once, by OnVersionReply
  bool replied_ = false;     // the request finished, with or without a version
  bool asked_ = false;       // the request was sent, at asked_at_ (monotonic ms)
  std::uint32_t asked_at_ = 0;
  int timeout_ms_ = kVersionCheckTimeoutMs;
  Clock clock_;  // talk_base::ClockMilliseconds unless set
};
