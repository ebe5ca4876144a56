#include "audio/AudioProcess.h"

#include "platform/error_numbers.h"
#include "platform/local_socket.h"
#include "platform/named_mutex.h"
#include "talk_base/base/logging.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/pipe/voice_pipe.h"

namespace OrvaneAudio {

std::vector<std::string> VoiceClientArguments(const VoiceClientLaunch& launch) {
  return {launch.creator ? "-creater" : "-player", std::to_string(static_cast<std::int64_t>(launch.peer_id)),
          std::to_string(static_cast<std::int64_t>(launch.own_id))};
}

std::string VoiceClientMutexName(const VoiceClientLaunch& launch) {
  const std::vector<std::string> args = VoiceClientArguments(launch);
  const std::string line = "\"" + launch.program + "\" " + args[0] + " " + args[1] + " \"" + args[2] + "\"";
  return talk_base::Md5Hex(line);
}

AudioProcess::AudioProcess(VoiceClientLaunch launch, Listener listener)
    : launch_(std::move(launch)), listener_(std::move(listener)) {}

AudioProcess::~AudioProcess() {
  Terminate();
  Stop();
}

void AudioProcess::Terminate() {
  std::scoped_lock guard(lock_);
  terminated_ = true;
  if (!process_) return;
  platform::Status status = process_->Terminate(0);
  if (!status.ok()) LOG(LS_ERROR) << "terminate sonexe failed";
}

void AudioProcess::Run() {
  std::vector<std::string> argv = {launch_.program};
  for (std::string& arg : VoiceClientArguments(launch_)) argv.push_back(std::move(arg));
  const std::string mutex_name = VoiceClientMutexName(launch_);
  argv.push_back(mutex_name);
  LOG(LS_VERBOSE) << "voice: m_strCommand =" << argv[0] << " " << argv[1] << " " << argv[2] << " " << argv[3];
  LOG(LS_VERBOSE) << "voice: strMutex=" << mutex_name;

  platform::Result<platform::NamedMutex> mutex = platform::NamedMutex::Create(mutex_name, true);
  if (!mutex.ok() || !mutex.value().owned()) {
    // Held by someone else: a voice client of the same call that is not ours.
    listener_.start_failed(mutex.ok() ? platform::kErrorAlreadyExists : mutex.status().code());
    return;
  }
  platform::Process* process = nullptr;
  {
    std::scoped_lock guard(lock_);
    if (terminated_) {  // the call ended before its voice client was started
      (void)mutex.value().Release();
      return;
    }
    platform::Result<platform::Process> started = platform::Process::Start(argv);
    if (!started.ok()) {
      LOG(LS_ERROR) << "voice: Create voice process faild, lasterror is " << started.status().code();
      (void)mutex.value().Release();
      listener_.start_failed(started.status().code());
      return;
    }
    process_.emplace(std::move(started.value()));
    process = &*process_;  // stays until this object goes, after this thread
  }
  listener_.started(process->pid());
  process->Wait();
  LOG(LS_INFO) << " OnProcessExit----process closed";
  // The runtime folder is as before the call by the time its end is told: the owner file
  // goes with the release, and a voice client that was killed (it removes its pipe's
  // files itself on every other way out) left them for us.
  platform::Status released = mutex.value().Release();
  if (!released.ok()) LOG(LS_ERROR) << "voice: ReleaseMutex error:" << released.code();
  platform::RemoveStalePipeFiles(voice_pipe::VoicePipeName(static_cast<std::int64_t>(launch_.own_id)));
  listener_.exited();
}

}  // namespace OrvaneAudio
