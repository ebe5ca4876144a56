// What the conference task needs of capture, playback and the control pipe. The audio
// objects and the pipe server plug in here; until they do, the null ones below stand in
// and a call carries no sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sonavel {

class AsyncNetIO;

// One member of the channel. Playback keys its player by the record and keeps a
// reference while it plays, so a talker leaving frees nothing playback still uses.
struct TalkerRecord {
  std::uint32_t user_id = 0;
  std::string name;
  std::uint8_t flags[8] = {};
};

// Start runs the capture thread; Stop clears its running flag (its thread ends). Both
// come from the pipe or network thread; the destructor ends the thread and waits.
class VoiceCapture {
 public:
  virtual ~VoiceCapture() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

// AddPacket and RemovePlayer come on the network thread, Start and Stop on the pipe or
// network thread.
class VoicePlayback {
 public:
  virtual ~VoicePlayback() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void AddPacket(const std::shared_ptr<TalkerRecord>& talker, const std::uint8_t* payload, std::size_t length,
                         std::uint32_t sequence) = 0;
  virtual void RemovePlayer(const TalkerRecord* talker) = 0;
};

// Made by the task on connect. Capture sends its speech datagrams through net, which
// outlives it.
class VoiceDevices {
 public:
  virtual ~VoiceDevices() = default;
  virtual std::unique_ptr<VoiceCapture> CreateCapture(AsyncNetIO* net) = 0;
  virtual std::unique_ptr<VoicePlayback> CreatePlayback() = 0;
};

// The messages the task sends the client over the control pipe: 1, 4, and 10 (kind 0)
// or 11 (kind 1). Called from the pipe and network threads.
class VoicePipeSink {
 public:
  virtual ~VoicePipeSink() = default;
  virtual void SendCreateDone() = 0;
  virtual void SendConnectDone() = 0;
  virtual void SendErrorMsg(int kind) = 0;
};

class NullVoiceDevices : public VoiceDevices {
 public:
  std::unique_ptr<VoiceCapture> CreateCapture(AsyncNetIO* net) override;
  std::unique_ptr<VoicePlayback> CreatePlayback() override;
};

class NullVoicePipeSink : public VoicePipeSink {
 public:
  void SendCreateDone() override {}
  void SendConnectDone() override {}
  void SendErrorMsg(int) override {}
};

}  // namespace sonavel
