#include "remoteassist/OrvaneRemoteAssist.h"

#include <utility>

#include "platform/files.h"
#include "platform/process.h"
#include "remoteassist/RemoteAssistPipe.h"
#include "remoteassist/RemoteAssistProcess.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/PipeClient.h"
#include "talk_base/thread/MessageData.h"

namespace {

using SessionData = talk_base::TypedMessageData<std::uint64_t>;
using TextData = talk_base::TypedMessageData<std::string>;

constexpr const char* kTextBusyElsewhere = "您不能同时请求多人协助";
constexpr const char* kTextNetworkStop = "网络异常，远程协助终止。";
constexpr const char* kTextSendFailed = "网络异常，远程协助指令发送失败。";
constexpr const char* kTextHelpedStopped = "对方停止远程协助";
constexpr const char* kTextViewerStopped = "对方停止了远程协助";
constexpr const char* kTextRefused = "对方拒绝您的请求";
constexpr const char* kTextPeerBusy = "对方暂时繁忙,请稍后再试";
constexpr const char* kTextPeerProblem = "对方客户端异常,请稍后再试。";
constexpr const char* kTextServiceBusy = "客服繁忙，请稍后再试。";
constexpr const char* kTextOffline = "对方不在线，请稍后再试。";
constexpr const char* kTextNoProgram = "无法找到远程协助程序!\r\n请检查安装程序是否完整";
constexpr const char* kTextTimeout = "连接超时，请稍后再试。";
constexpr const char* kCheckNetwork = "网络异常，远程协助无法启动，请稍后再试";
constexpr const char* kCheckWaiting = "正在等待对方接受，请稍等。";
constexpr const char* kCheckRunning = "正在进行远程协助，请稍等。";
constexpr const char* kCheckHere = "对方在本机登录，不能提供远程协助";
constexpr const char* kCheckNoProgram = "无法找到远程协助程序, 请检查安装程序是否完整";
constexpr const char* kCheckOccupied = "远程协助程序已被占用";

constexpr int kKilledProgramWaitMs = 2000;

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsIdle(int state) { return state == OrvaneRemoteAssist::kIdle || state == OrvaneRemoteAssist::kStopping; }

}  // namespace

OrvaneRemoteAssist::OrvaneRemoteAssist(RemoteAssistHost host)
    : host_(std::move(host)), program_name_(FileNameOf(host_.program_path)) {
  SetName("remoteassist", this);
  Start();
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

void OrvaneRemoteAssist::PostStopLocked() { Post(this, kStopSession, new SessionData(session_)); }

bool OrvaneRemoteAssist::PostLink(std::uint64_t peer, int code) {
  if (host_.link_state() != 3) return false;
  if (code < 0) return host_.post_apply(peer);
  return host_.post_reply(peer, static_cast<std::uint32_t>(code));
}

// ---- the Lua calls ----

int OrvaneRemoteAssist::SendAssistApply(std::uint64_t peer) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!IsIdle(state_)) {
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
    if (!IsIdle(state_)) {  // a request came in meanwhile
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
    PostError(kTextNetworkStop);
    stopped_here_ = true;
    PostStopLocked();
    return 0;
  }
  return 1;
}

void OrvaneRemoteAssist::SendAssistCommand(std::uint64_t peer, int code) {
  if (host_.link_state() != 3) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (code == kAccept) PostError(kTextNetworkStop);
    PostStopLocked();
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (role_ == kHelped) {
      if (code == kRefuse) code = kStopCode;  // the helped side can only end what it asked for
      if (IsIdle(state_)) return;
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
      PostError(kTextNetworkStop);
      stopped_here_ = true;
      PostStopLocked();
    } else {
      PostError(kTextSendFailed);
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
    if (!IsIdle(state_)) {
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

// ---- the program ----

bool OrvaneRemoteAssist::FindRunningProgram(int* pid) {
  // Only our own program file counts: a program of that name elsewhere (another
  // installation, another runtime folder) serves no pipe of ours and is not ours to end.
  for (int found : platform::FindProgramsByFileName(program_name_)) {
    if (platform::ProgramFileOf(found) == host_.program_path) {
      *pid = found;
      return true;
    }
  }
  return false;
}

bool OrvaneRemoteAssist::PrepareOrStop(std::uint64_t peer) {
  if (PrepareProgram(peer) == 1) return true;
  SendAssistCommand(peer, kStopCode);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  PostStopLocked();
  return false;
}

int OrvaneRemoteAssist::PrepareProgram(std::uint64_t) {
  if (!platform::PathInfo(host_.program_path).ok()) {
    PostError(kTextNoProgram);
    return 0;
  }
  int pid = 0;
  if (!FindRunningProgram(&pid)) return 1;
  std::unique_ptr<talk_base::NamedPipe> pipe;
  for (const char16_t* name : {kServerControlPipe, kViewerControlPipe}) {
    try {
      pipe = talk_base::PipeClient::connect(name);
      break;
    } catch (const talk_base::Exception& e) {
      LOG(LS_ERROR) << e.getMessageUtf8();
    }
  }
  const std::uint64_t occupant =
      pipe != nullptr ? RemoteAssistPipe::QueryOccupant(*pipe, host_.occupant_deadline_ms) : 0;
  pipe.reset();
  if (occupant != 0) {
    PostError("远程协助程序已被(" + std::to_string(static_cast<long long>(occupant)) + ")占用");
    return 0;
  }
  LOG(LS_INFO) << "terminateProcess-begin--userid0";
  // Opened first, then checked again: the handle pins the process, so the program we
  // end is the one we checked, never another that took over its id.
  platform::Result<platform::Process> running = platform::Process::Open(pid);
  if (running.ok() && platform::ProgramFileOf(pid) == host_.program_path) {
    (void)running->Terminate(0);
    running->Wait(kKilledProgramWaitMs);  // its pipe must be free for the next start
  }
  LOG(LS_INFO) << "terminateProcess-end--userid0";
  return 1;
}

void OrvaneRemoteAssist::StartProgramLocked(std::vector<std::string> argv) {
  std::string line;
  for (const std::string& word : argv) line += (line.empty() ? "\"" : " \"") + word + "\"";
  process_ = std::make_unique<RemoteAssistProcess>(this, session_, std::move(argv), std::move(line));
  process_->Start();
  state_ = kStarting;
}

void OrvaneRemoteAssist::OnProcessStarted(std::uint64_t session, int pid) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session != session_) return;
  LOG(LS_INFO) << program_name_ << " start successfully!";
  pid_ = pid;
  PostDelayed(host_.pipe_connect_delay_ms, this, kPipeConnect, new SessionData(session));
  PostDelayed(host_.connect_timeout_ms, this, kConnectTimeout, new SessionData(session));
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
    if (role_ == kViewer && state_ != kStopping) helped = helped_;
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
    if (role_ == kViewer && state_ != kStopping) helped = helped_;
  }
  if (helped != 0) SendAssistCommand(helped, kStopCode);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session != session_) return;
  stopped_here_ = stopped_there;
  PostStopLocked();
}

// ---- the peer's packets ----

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
    busy = !IsIdle(state_);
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
    std::lock_guard<std::recursive_mutex> guard(lock_);
    busy = !IsIdle(state_);
    if (!busy) {
      PostUi(kUiIncoming, new SessionData(peer));
      state_ = kWaiting;
      role_ = kViewer;
      helped_ = peer;
      viewer_ = host_.own_user_id();
    }
  }
  if (busy) SendAssistCommand(peer, kBusy);
}

void OrvaneRemoteAssist::OnAssistReply(const std::uint64_t& peer, const int& code) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Only the peer of the session in force may answer it or end it.
    if (IsIdle(state_) || peer != SessionPeerLocked()) {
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
        if (state_ == kWaiting && role_ == kHelped) PostError(kTextRefused);
        PostStopLocked();
        return;
      case kStopCode:
        PostStopLocked();
        return;
      case kBusy:
        PostError(kTextPeerBusy);
        PostStopLocked();
        return;
      case kClientProblem:
        PostError(kTextPeerProblem);
        PostStopLocked();
        return;
      default:
        return;
    }
  }
  if (!PrepareOrStop(peer)) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (role_ != kHelped || state_ != kWaiting || peer != viewer_) return;  // stopped meanwhile
  LOG(LS_INFO) << "Remote Assistance received consent Reply!";
  StartProgramLocked({host_.program_path, "-server"});
}

void OrvaneRemoteAssist::OnServerNotice(const TransferNotice& notice) {
  if (notice.command != RemoteAssistTask::kApplyCommand || notice.type != 2) return;
  std::function<bool(std::uint64_t)> check;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    check = is_customer_service_;
  }
  PostError(check && check(notice.receiver) ? kTextServiceBusy : kTextOffline);
}

void OrvaneRemoteAssist::OnSendFailed(std::uint32_t, std::uint64_t peer, std::uint32_t) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!IsIdle(state_) && peer == SessionPeerLocked()) {
    PostError(kTextNetworkStop);
    stopped_here_ = true;
    PostStopLocked();
  } else {
    PostError(kTextSendFailed);
  }
}

// ---- the controller's own thread ----

void OrvaneRemoteAssist::ConnectPipe(std::uint64_t session) {
  int role = kNoRole;
  std::uint64_t helped = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (session != session_ || state_ != kStarting || pipe_ != nullptr) return;
    role = role_;
    helped = helped_;
  }
  std::unique_ptr<talk_base::NamedPipe> connected;
  try {
    connected = talk_base::PipeClient::connect(role == kHelped ? kServerControlPipe : kViewerControlPipe);
  } catch (const talk_base::Exception& e) {
    LOG(LS_ERROR) << "Failed to connect remoteassist namepipe! Error:" << e.getMessageUtf8();
    // A program slower than the delay to open its pipe gets another try; the connect
    // time-out ends the session whatever happens.
    PostDelayed(host_.pipe_connect_delay_ms, this, kPipeConnect, new SessionData(session));
    return;
  }
  PipeStartCommand start;
  start.address = host_.assist_server_address ? host_.assist_server_address() : std::string();
  start.helped_id = helped;
  start.helped_side = role == kHelped;
  auto pipe = std::make_unique<RemoteAssistPipe>(this, session, std::move(connected), std::move(start));
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (session != session_) return;  // stopped meanwhile: the pipe closes unused
  pipe_ = std::move(pipe);
  pipe_->Start();
  LOG(LS_VERBOSE) << "Connect remoteassist namepipe successfully!";
}

void OrvaneRemoteAssist::OnConnectTimeout(std::uint64_t session) {
  std::uint64_t peer = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (session != session_ || state_ == kConnected || IsIdle(state_)) return;
    peer = SessionPeerLocked();
  }
  SendAssistCommand(peer, kStopCode);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  PostError(kTextTimeout);
  PostStopLocked();
}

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
  const auto session = [&] { return static_cast<SessionData*>(data.get())->data(); };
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

// ---- listeners ----

void OrvaneRemoteAssist::AddListener(AssistListener listener) {
  std::lock_guard<std::mutex> guard(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

void OrvaneRemoteAssist::FireEvent(const AssistEvent& event) {
  std::function<void(const AssistEvent&)> call;
  {
    std::lock_guard<std::mutex> guard(listeners_mutex_);
    for (const AssistListener& listener : listeners_) {
      if (listener.name == event.name) {
        call = listener.call;
        break;
      }
    }
  }
  if (call) call(event);
}

void OrvaneRemoteAssist::PruneListeners() {
  std::vector<AssistListener> dropped;
  {
    std::lock_guard<std::mutex> guard(listeners_mutex_);
    std::vector<AssistListener> kept;
    for (AssistListener& listener : listeners_) {
      (listener.name == "OnAssistIncoming" ? kept : dropped).push_back(std::move(listener));
    }
    listeners_ = std::move(kept);
  }
  for (const AssistListener& listener : dropped) {
    if (listener.release) listener.release();
  }
}
