// The peer's side of the exchange, on the transfer link's thread: its requests, its
// answers, the server's notices about them and the requests the link failed to send.
#include "remoteassist/OrvaneRemoteAssist.h"

#include "remoteassist/OrvaneRemoteAssistShared.h"
#include "remoteassist/RemoteAssistTask.h"
#include "talk_base/base/logging.h"

namespace {

// Texts handed to PostError when the peer or the server turns a session down.
constexpr const char* kTextRefused = "对方拒绝您的请求";
constexpr const char* kTextPeerBusy = "对方暂时繁忙,请稍后再试";
constexpr const char* kTextPeerProblem = "对方客户端异常,请稍后再试。";
constexpr const char* kTextServiceBusy = "客服繁忙，请稍后再试。";
constexpr const char* kTextOffline = "对方不在线，请稍后再试。";

}  // namespace

// The task's four signals are connected to this controller before the task reaches the link.
RemoteAssistTask* OrvaneRemoteAssist::NewTask(OimTaskParentInterface* parent) {
  auto* task = new RemoteAssistTask(parent);  // the link's runner deletes it
  Attach(task);
  return task;
}

void OrvaneRemoteAssist::Attach(RemoteAssistTask* task) {
  task->SignalRequest.Connect(this, &OrvaneRemoteAssist::OnAssistIncoming);
  task->SignalReply.Connect(this, &OrvaneRemoteAssist::OnAssistReply);
  task->SignalNotice.Connect(this, &OrvaneRemoteAssist::OnServerNotice);
  task->SignalSendFailed.Connect(this, &OrvaneRemoteAssist::OnSendFailed);
}

void OrvaneRemoteAssist::OnAssistIncoming(const std::uint64_t& peer) {
  if (host_.is_blacklisted && host_.is_blacklisted(peer)) return;  // dropped without an answer
  bool busy = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The lock is released before PrepareProgram, which may wait up to the occupant deadline for a
    // program found running.
    busy = !remote_assist::IsIdle(state_);
  }
  if (busy) {
    SendAssistCommand(peer, kBusy);
    return;
  }
  if (PrepareProgram(peer) != 1) {
    SendAssistCommand(peer, kClientProblem);
    return;
  }
  {
    // Checked again because our own request may have started during PrepareProgram; the UI event
    // and the new state are set in one locked step.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    busy = !remote_assist::IsIdle(state_);
    if (!busy) {
      PostUi(kUiIncoming, new remote_assist::SessionData(peer));
      state_ = kWaiting;
      role_ = kViewer;
      helped_ = peer;
      viewer_ = host_.own_user_id();
    }
  }
  if (busy) SendAssistCommand(peer, kBusy);
}

// Receives the peer's answer code; accept is the only code that falls through to starting the
// program.
void OrvaneRemoteAssist::OnAssistReply(const std::uint64_t& peer, const int& code) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Only the peer of the session in force may answer it or end it.
    if (remote_assist::IsIdle(state_) || peer != SessionPeerLocked()) {
      LOG(LS_WARNING) << "remote: answer " << code << " outside a session with its sender ignored";
      return;
    }
    switch (code) {
      case kAccept:
        if (role_ != kHelped || state_ != kWaiting) {
          LOG(LS_WARNING) << "remote: an accept nobody asked for is ignored";
          return;
        }
        break;
      case kRefuse:
        // "Refused" is shown only while our own request still waits; a refusal later just ends the
        // session.
        if (state_ == kWaiting && role_ == kHelped) PostError(kTextRefused);
        PostStopLocked();
        // Marks the end as the peer's own, so SendAssistCommand does not send it back to them.
        peer_knows_end_ = true;
        return;
      case kStopCode:
        PostStopLocked();
        peer_knows_end_ = true;
        return;
      case kBusy:
        PostError(kTextPeerBusy);
        PostStopLocked();
        peer_knows_end_ = true;
        return;
      case kClientProblem:
        PostError(kTextPeerProblem);
        PostStopLocked();
        peer_knows_end_ = true;
        return;
      default:
        return;
    }
  }
  // Prepared outside the lock; the state is checked again afterwards, since the session may have
  // stopped meanwhile.
  if (!PrepareOrStop(peer)) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (role_ != kHelped || state_ != kWaiting || peer != viewer_) return;  // stopped meanwhile
  LOG(LS_INFO) << "Remote Assistance received consent Reply!";
  StartProgramLocked({host_.program_path, "-server"});
}

void OrvaneRemoteAssist::OnServerNotice(const TransferNotice& notice) {
  // Only notices of type 2 about the request command are handled; all others are ignored.
  if (notice.command != RemoteAssistTask::kApplyCommand || notice.type != 2) return;
  std::function<bool(std::uint64_t)> check;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The check is copied under the lock and then called outside it.
    check = is_customer_service_;
  }
  // If the receiver is a customer-service user, the service-busy text is shown; otherwise, or with
  // no check set, the offline text is shown.
  PostError(check && check(notice.receiver) ? kTextServiceBusy : kTextOffline);
}

// A failed send to the session's peer ends the session; any other peer only gets the send-failed
// text.
void OrvaneRemoteAssist::OnSendFailed(std::uint32_t, std::uint64_t peer, std::uint32_t) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!remote_assist::IsIdle(state_) && peer == SessionPeerLocked()) {
    PostError(remote_assist::kTextNetworkStop);
    stopped_here_ = true;
    PostStopLocked();
  } else {
    PostError(remote_assist::kTextSendFailed);
  }
}
