// What the assistance program and its control pipe report (RemoteAssistOwner): started
// or not, connected, disconnected, ended, each taken only for the session in force.
#include "remoteassist/OrvaneRemoteAssist.h"

#include "remoteassist/OrvaneRemoteAssistShared.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"

void OrvaneRemoteAssist::OnProcessStarted(std::uint64_t session, int pid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session != session_) return;
  LOG(LS_INFO) << program_name_ << " start successfully!";
  pid_ = pid;
  PostDelayed(host_.pipe_connect_delay_ms, this, kPipeConnect, new remote_assist::SessionData(session));
  PostDelayed(host_.connect_timeout_ms, this, kConnectTimeout, new remote_assist::SessionData(session));
}

void OrvaneRemoteAssist::OnStartFailed(std::uint64_t session, int code) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session != session_) return;
  PostError("远程协助程序启动发生错误\r\n原因:" + talk_base::SystemErrorText(code));
  LOG(LS_INFO) << "Failed to start " << program_name_ << "!";
  PostStopLocked();
}

void OrvaneRemoteAssist::OnProgramEnded(std::uint64_t session) {
  std::uint64_t helped = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (session != session_ || end_reported_) return;  // a report of a session already ending
    end_reported_ = true;
    if (role_ == kViewer && state_ != kStopping && !peer_knows_end_) helped = helped_;
  }
  if (helped != 0) SendAssistCommand(helped, kStopCode);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session != session_) return;
  LOG(LS_INFO) << program_name_ << " exit!";
  PostStopLocked();
}

void OrvaneRemoteAssist::Connected(std::uint64_t session, const char* what) {
  LOG(LS_VERBOSE) << what;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session != session_ || state_ != kStarting) return;
  state_ = kConnected;
  PostUi(role_ == kHelped ? kUiServerConnect : kUiViewerConnect);
}

void OrvaneRemoteAssist::OnServerConnected(std::uint64_t session) {
  Connected(session, "remote assist server connect....");
}

void OrvaneRemoteAssist::OnViewerConnected(std::uint64_t session) {
  Connected(session, "remote assist viewer connect....");
}

void OrvaneRemoteAssist::OnServerDisconnected(std::uint64_t session) {
  LOG(LS_VERBOSE) << "remote assist server disconnect....";
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session == session_) PostStopLocked();
}

void OrvaneRemoteAssist::OnViewerDisconnected(std::uint64_t session, bool stopped_there) {
  LOG(LS_VERBOSE) << "remote assist viewer disconnect....";
  std::uint64_t helped = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The viewer program exits once it has told us, and its exit must not retell the end
    // (nor stop the peer again): the first report decides what the UI hears.
    // The stop sent to the peer posts the session's end itself, which may run before this
    // call goes on: the reason is set first.
    if (session != session_ || end_reported_) return;
    end_reported_ = true;
    reason_kept_ = true;
    stopped_here_ = stopped_there;
    if (role_ == kViewer && state_ != kStopping && !peer_knows_end_) helped = helped_;
  }
  if (helped != 0) SendAssistCommand(helped, kStopCode);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session != session_) return;
  stopped_here_ = stopped_there;
  PostStopLocked();
}
