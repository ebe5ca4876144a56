// Starts the voice client for one call under a mutex this side owns, waits for it to
// end, and reports start and end. The mutex lives exactly as long as the wait: the voice
// client ends when it is released, or when we die and it is abandoned.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "talk_base/thread/Thread.h"

namespace OrvaneAudio {

struct VoiceClientLaunch {
  std::string program;  // the voice client's program file
  bool creator = false;
  std::uint64_t peer_id = 0;
  std::uint64_t own_id = 0;
};

// The arguments after the program, without the mutex name: the switch, then both ids as
// signed 64-bit decimals (the own id's text names the voice client's pipe).
std::vector<std::string> VoiceClientArguments(const VoiceClientLaunch& launch);
// The owner mutex's name: the lower-case MD5 hex of the command line as the system
// writes it (program in quotes, switch, peer id, own id in quotes).
std::string VoiceClientMutexName(const VoiceClientLaunch& launch);

// Started and destroyed by one thread (the controller's); Terminate from any thread.
// The listeners run on the watcher thread and must only post.
class AudioProcess : public talk_base::Thread {
 public:
  struct Listener {
    std::function<void(int pid)> started;
    std::function<void()> exited;
    std::function<void(int error)> start_failed;  // a Windows error number
  };

  AudioProcess(VoiceClientLaunch launch, Listener listener);
  // Ends the voice client (when it still runs) and waits for the watcher.
  ~AudioProcess() override;

  // Ends the voice client through its own process handle, never by a pid that may
  // have been reused; before the start, it is never started.
  void Terminate();

  void Run() override;

 private:
  const VoiceClientLaunch launch_;
  const Listener listener_;
  std::mutex lock_;  // over the two fields below
  std::optional<platform::Process> process_;
  bool terminated_ = false;
};

}  // namespace OrvaneAudio
