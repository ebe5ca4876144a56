/*
 * Runs one session's assistance program on a thread. Run names a system mutex by the MD5 hex of
 * the command line, starts the program unless End came first, reports its pid, blocks until the
 * program ends, reports that and then releases the mutex if it holds it. End and Run share ended_
 * and process_ under mutex_, so a session stopped before the start never launches its program.
 */
#include "remoteassist/RemoteAssistProcess.h"

#include "platform/named_mutex.h"
#include "remoteassist/RemoteAssistOwner.h"
#include "talk_base/base/logging.h"
#include "talk_base/crypto/digests.h"

RemoteAssistProcess::RemoteAssistProcess(RemoteAssistOwner* owner, std::uint64_t session,
                                         std::vector<std::string> argv, std::string command_line)
    : owner_(owner), session_(session), argv_(std::move(argv)), command_line_(std::move(command_line)) {}

RemoteAssistProcess::~RemoteAssistProcess() {
  // End comes first so the program is terminated and Run's unbounded Wait returns; only then can
  // Stop find a thread that finishes.
  End("destroy");
  Stop();
}

void RemoteAssistProcess::End(const char* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return;
  ended_ = true;
  if (!process_) return;
  LOG(LS_INFO) << "terminateProcess-begin-" << why;
  const platform::Status ended = process_->Terminate(0);
  if (!ended.ok()) LOG(LS_INFO) << "remote: the program had ended already (" << ended.code() << ")";
  LOG(LS_INFO) << "terminateProcess-end-" << why;
}

void RemoteAssistProcess::Run() {
  LOG(LS_VERBOSE) << "m_strCommand =" << command_line_;
  // The same command line always gives the same name, so watchers with identical arguments meet on
  // one mutex.
  const std::string mutex_name = talk_base::Md5Hex(command_line_);
  LOG(LS_VERBOSE) << "strMutex=" << mutex_name;
  platform::Result<platform::NamedMutex> mutex = platform::NamedMutex::Create(mutex_name, true);
  if (!mutex.ok()) {
    owner_->OnStartFailed(session_, mutex.status().code());
    return;
  }
  int pid = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;  // the session stopped before its program could start
    platform::Result<platform::Process> started = platform::Process::Start(argv_);
    if (!started.ok()) {
      const int code = started.status().code();
      ended_ = true;
      owner_->OnStartFailed(session_, code);
      return;
    }
    process_.emplace(std::move(started).value());
    pid = process_->pid();
  }
  owner_->OnProcessStarted(session_, pid);
  process_->Wait(platform::kWaitInfinite);  // End terminates it from another thread
  owner_->OnProgramEnded(session_);
  if (mutex->owned()) {
    const platform::Status released = mutex->Release();
    if (!released.ok()) LOG(LS_ERROR) << "ReleaseMutex error:" << released.code();
  }
}
