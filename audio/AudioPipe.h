// The client end of the voice client's control pipe: writes our commands, and reads the
// voice client's messages on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/NamedPipe.h"
#include "talk_base/thread/Thread.h"

namespace OrvaneAudio {

// Started, written to and destroyed by one thread (the controller's). The listener runs
// on the reader thread and must only post; it gets every message the controller acts on
// (1, 4, 10, 11, 12, 13). Destruction closes the pipe, which ends the reader, and waits
// for it.
class AudioPipe : public talk_base::Thread {
 public:
  using Listener = std::function<void(std::uint32_t id, std::uint32_t value)>;

  AudioPipe(std::unique_ptr<talk_base::NamedPipe> pipe, std::uint64_t own_id, Listener listener);
  ~AudioPipe() override;

  // Each writes one whole command under the pipe's write lock; false when it failed
  // (logged), and nothing is thrown.
  bool SendStartCommand(const std::string& address);
  bool SendStopCommand();
  bool SetVolume(bool microphone, std::uint32_t value);
  bool SetMute(bool microphone, bool mute);

  void Run() override;  // the reader

 private:
  bool Write(const char* what, std::uint32_t id, std::uint32_t value, const std::string* text = nullptr);

  std::unique_ptr<talk_base::NamedPipe> pipe_;  // closed by the destructor, before the join
  talk_base::DataOutputStream out_;
  talk_base::DataInputStream in_;
  const std::uint64_t own_id_;
  Listener listener_;
};

}  // namespace OrvaneAudio
