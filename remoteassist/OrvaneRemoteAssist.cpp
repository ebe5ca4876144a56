// The controller's session: its making and teardown, what it posts to the UI, to its
// own thread and to the link, the messages it runs, and the end of a session.
#include "remoteassist/OrvaneRemoteAssist.h"

#include <utility>

#include "remoteassist/OrvaneRemoteAssistShared.h"
#include "remoteassist/RemoteAssistPipe.h"
#include "remoteassist/RemoteAssistProcess.h"
#include "talk_base/base/logging.h"
#include "talk_base/thread/MessageData.h"

namespace {

using TextData = talk_base::TypedMessageData<std::string>;

constexpr const char* kTextHelpedStopped = "对方停止远程协助";
constexpr const char* kTextViewerStopped = "对方停止了远程协助";

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OrvaneRemoteAssist::OrvaneRemoteAssist(RemoteAssistHost host)
    : host_(std::move(host)), program_name_(FileNameOf(host_.program_path)) {
  SetName("remoteassist", this);  // its thread starts with the first message for it
}

OrvaneRemoteAssist::~OrvaneRemoteAssist() {
  Stop();  // no stop handling runs beside what follows
  std::unique_ptr<RemoteAssistProcess> process;
  std::unique_ptr<RemoteAssistPipe> pipe;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    process = std::move(process_);
    pipe = std::move(pipe_);
    ++session_;  // what the workers still report is about a gone session
  }
  if (process != nullptr) process->End("destroy");
  if (pipe != nullptr) pipe->Close();
  process.reset();  // joins the watcher: the program has been ended
  pipe.reset();
}

OrvaneRemoteAssist& OrvaneRemoteAssist::GetInstance() {
  static OrvaneRemoteAssist instance(ShippedRemoteAssistHost());
  return instance;
}

void OrvaneRemoteAssist::SetCustomerServiceCheck(std::function<bool(std::uint64_t)> check) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  is_customer_service_ = std::move(check);
}

OrvaneRemoteAssist::Snapshot OrvaneRemoteAssist::snapshot() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Snapshot s;
  s.role = role_;
  s.state = state_;
  s.helped = helped_;
  s.viewer = viewer_;
  s.session = session_;
  s.pid = pid_;
  s.stopped_here = stopped_here_;
  if (process_ != nullptr) s.program_argv = process_->argv();
  return s;
}

std::uint64_t OrvaneRemoteAssist::SessionPeerLocked() const {
  if (role_ == kHelped) return viewer_;
  if (role_ == kViewer) return helped_;
  return 0;
}

// ---- posting ----

void OrvaneRemoteAssist::PostUi(std::uint32_t id, talk_base::MessageData* data) {
  talk_base::Thread* ui = host_.ui_thread ? host_.ui_thread() : nullptr;
  if (ui == nullptr) {
    delete data;
    return;
  }
  ui->Post(this, id, data);
}

void OrvaneRemoteAssist::PostError(const std::string& text) { PostUi(kUiError, new TextData(text)); }

void OrvaneRemoteAssist::PostStopLocked() { Post(this, kStopSession, new remote_assist::SessionData(session_)); }

bool OrvaneRemoteAssist::PostLink(std::uint64_t peer, int code) {
  if (host_.link_state() != 3) return false;
  if (code < 0) return host_.post_apply(peer);
  return host_.post_reply(peer, static_cast<std::uint32_t>(code));
}

// ---- the end of a session ----

void OrvaneRemoteAssist::StopSession(std::uint64_t session) {
  std::unique_ptr<RemoteAssistProcess> process;
  std::unique_ptr<RemoteAssistPipe> pipe;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (session != session_) return;  // a late stop of a session already over
    const int old = state_;
    state_ = kStopping;
    if (role_ == kHelped) {
      if (old > kWaiting && !stopped_here_) PostError(kTextHelpedStopped);
      PostUi(kUiServerDisconnect);
    } else if (role_ == kViewer) {
      if (!stopped_here_) PostError(kTextViewerStopped);
      PostUi(kUiViewerDisconnect);
    } else {
      PostUi(kUiViewerDisconnect);
    }
    process = std::move(process_);
    pipe = std::move(pipe_);
    pid_ = 0;
    role_ = kNoRole;
    helped_ = 0;
    viewer_ = 0;
    stopped_here_ = false;
    end_reported_ = false;
    reason_kept_ = false;
    peer_knows_end_ = false;
    ++session_;  // the workers' last words are about a session that is over
    state_ = kIdle;
  }
  LOG(LS_INFO) << "terminateProcess-begin-onstop";
  if (process != nullptr) process->End("onstop");
  if (pipe != nullptr) pipe->Close();
  process.reset();  // joins the watcher, which has seen the program end
  pipe.reset();     // joins the reader, which has seen the pipe close
}

void OrvaneRemoteAssist::OnMessage(talk_base::Message* msg) {
  std::unique_ptr<talk_base::MessageData> data(msg->data);
  const auto session = [&] { return static_cast<remote_assist::SessionData*>(data.get())->data(); };
  switch (msg->id) {
    case kPipeConnect:
      ConnectPipe(session());
      break;
    case kStopSession:
      StopSession(session());
      break;
    case kConnectTimeout:
      OnConnectTimeout(session());
      break;
    case kUiIncoming:
      FireEvent({"OnAssistIncoming", static_cast<std::int64_t>(session()), {}, false});
      break;
    case kUiError:
      FireEvent({"OnAssistError", 0, static_cast<TextData*>(data.get())->data(), true});
      break;
    case kUiServerConnect:
    case kUiViewerConnect:
      FireEvent({"OnAssistConnect", 0, {}, false});
      break;
    case kUiServerDisconnect:
    case kUiViewerDisconnect:
      FireEvent({"OnAssistDisconnect", 0, {}, false});
      PruneListeners();
      break;
    default:
      break;
  }
}
