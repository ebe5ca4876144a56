// The Lua calls of the controller: asking a peer for help, answering or ending a session
// with a peer, and whether a session with a peer can start.
#include "remoteassist/OrvaneRemoteAssist.h"

#include <optional>
#include <string>

#include "platform/files.h"
#include "remoteassist/OrvaneRemoteAssistShared.h"
#include "remoteassist/RemoteAssistPipe.h"
#include "talk_base/base/logging.h"

namespace {

constexpr const char* kTextBusyElsewhere = "您不能同时请求多人协助";
constexpr const char* kCheckNetwork = "网络异常，远程协助无法启动，请稍后再试";
constexpr const char* kCheckWaiting = "正在等待对方接受，请稍等。";
constexpr const char* kCheckRunning = "正在进行远程协助，请稍等。";
constexpr const char* kCheckHere = "对方在本机登录，不能提供远程协助";
constexpr const char* kCheckNoProgram = "无法找到远程协助程序, 请检查安装程序是否完整";
constexpr const char* kCheckOccupied = "远程协助程序已被占用";

}  // namespace

int OrvaneRemoteAssist::SendAssistApply(std::uint64_t peer) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!remote_assist::IsIdle(state_)) {
      PostError(kTextBusyElsewhere);
      return 0;
    }
  }
  if (PrepareProgram(peer) != 1) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    stopped_here_ = true;
    PostStopLocked();
    return 0;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!remote_assist::IsIdle(state_)) {  // a request came in meanwhile
      PostError(kTextBusyElsewhere);
      return 0;
    }
    state_ = kWaiting;  // before the request leaves, so that no answer finds us idle
    role_ = kHelped;
    helped_ = host_.own_user_id();
    viewer_ = peer;
  }
  if (!PostLink(peer, -1)) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    PostError(remote_assist::kTextNetworkStop);
    stopped_here_ = true;
    PostStopLocked();
    return 0;
  }
  return 1;
}

void OrvaneRemoteAssist::SendAssistCommand(std::uint64_t peer, int code) {
  if (host_.link_state() != 3) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (code == kAccept) PostError(remote_assist::kTextNetworkStop);
    PostStopLocked();
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (role_ == kHelped) {
      if (code == kRefuse) code = kStopCode;  // the helped side can only end what it asked for
      if (remote_assist::IsIdle(state_)) return;
    } else if (role_ == kViewer) {
      if (state_ != kWaiting && code == kRefuse) code = kStopCode;
    } else if (code != kClientProblem) {
      return;
    }
    if (code == kAccept) {
      // Consent is the viewer's answer to the request it holds, and to no other.
      if (role_ != kViewer || state_ != kWaiting || peer != helped_) {
        LOG(LS_WARNING) << "remote: an accept without a request from that peer is ignored";
        return;
      }
    } else if (code == kRefuse || code == kStopCode) {
      if (!reason_kept_) stopped_here_ = true;
      if (code == kStopCode && pipe_ != nullptr) pipe_->SendStopCommand();
      PostStopLocked();
      if (peer == SessionPeerLocked()) {
        if (peer_knows_end_) return;  // told once, or the end is the peer's own
        peer_knows_end_ = true;
      }
    }
  }
  if (code == kAccept) {
    if (!PrepareOrStop(peer)) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (role_ != kViewer || state_ != kWaiting || peer != helped_) return;  // stopped meanwhile
    const std::optional<std::string> name = host_.friend_name ? host_.friend_name(peer) : std::nullopt;
    // Words of their own: the peer's name is never text that anything splits.
    StartProgramLocked({host_.program_path, "-viewer", std::to_string(peer), name.value_or("")});
  }
  if (!PostLink(peer, code)) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (peer == SessionPeerLocked()) {
      PostError(remote_assist::kTextNetworkStop);
      stopped_here_ = true;
      PostStopLocked();
    } else {
      PostError(remote_assist::kTextSendFailed);
    }
  }
}

void OrvaneRemoteAssist::CheckEnv(std::uint64_t peer, std::string* text) {
  if (host_.link_state() != 3) {
    *text = kCheckNetwork;
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!remote_assist::IsIdle(state_)) {
      if (peer != viewer_) {
        *text = kTextBusyElsewhere;
      } else {
        *text = state_ == kWaiting ? kCheckWaiting : kCheckRunning;
      }
      return;
    }
  }
  if (host_.peer_logged_in_here && host_.peer_logged_in_here(peer)) {
    *text = kCheckHere;
    return;
  }
  if (!platform::PathInfo(host_.program_path).ok()) {
    *text = kCheckNoProgram;
    return;
  }
  int pid = 0;
  if (FindRunningProgram(&pid)) *text = kCheckOccupied;
}
