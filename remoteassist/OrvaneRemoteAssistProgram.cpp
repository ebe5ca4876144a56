// The assistance program: finding one already running, starting ours, connecting to its
// control pipe and giving up when it does not connect in time.
#include "remoteassist/OrvaneRemoteAssist.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "remoteassist/OrvaneRemoteAssistShared.h"
#include "remoteassist/RemoteAssistPipe.h"
#include "remoteassist/RemoteAssistProcess.h"
#include "talk_base/base/logging.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/PipeClient.h"

namespace {

constexpr const char* kTextNoProgram = "无法找到远程协助程序!\r\n请检查安装程序是否完整";
constexpr const char* kTextTimeout = "连接超时，请稍后再试。";

constexpr int kKilledProgramWaitMs = 2000;

}  // namespace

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
    PostDelayed(host_.pipe_connect_delay_ms, this, kPipeConnect, new remote_assist::SessionData(session));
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
    if (session != session_ || state_ == kConnected || remote_assist::IsIdle(state_)) return;
    peer = SessionPeerLocked();
  }
  SendAssistCommand(peer, kStopCode);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  PostError(kTextTimeout);
  PostStopLocked();
}
