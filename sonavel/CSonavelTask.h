// The voice client's conference: connects to the voice server, creates or joins the
// channel, answers the server's control records, routes speech to its talker, runs
// capture and playback, and reports the call's progress over the control pipe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sonavel/AsyncNetIO.h"
#include "sonavel/AudioProtocol.h"
#include "sonavel/TalkerRegistry.h"
#include "sonavel/VoiceSeams.h"

namespace sonavel {

class VoiceConsole;
class VoiceSettings;
struct VoiceSession;

struct TaskTimings {
  NetIOTimings net;
  int start_delay_ms = 1000;  // after connecting, before create or join
};

// Made and destroyed by the pipe connection's thread, which also calls the pipe road
// (OnPipeStart, OnPipeStop). Records, datagrams and network errors arrive on the network
// thread. The destructor ends the network thread first, then capture and playback, so no
// callback reaches a part already gone.
class CSonavelTask : public NetIOHandler {
 public:
  struct Parts {
    VoiceSession* session;    // borrowed: process-wide
    VoiceSettings* settings;  // borrowed: process-wide
    VoicePipeSink* pipe;      // borrowed: outlives the task
    VoiceDevices* devices;    // borrowed: outlives the task
    VoiceConsole* console;    // borrowed: outlives the task
  };
  explicit CSonavelTask(const Parts& parts, TaskTimings timings = {});
  ~CSonavelTask() override;
  CSonavelTask(const CSonavelTask&) = delete;
  CSonavelTask& operator=(const CSonavelTask&) = delete;

  // "host:port", host as dotted IPv4: 1 connected, 0 failed. A second call while
  // connected changes nothing; a connection once lost is not made again.
  int Connect(const std::string& address);
  void CreateChannel(const std::string& name);  // UTF-8; GBK on the wire
  void Create();                                // the pipe's road: named after the own id
  void JoinChannel();
  void LeaveChannel();
  void CloseChannel();
  int SendPing();

  // Pipe command start: connect (message 10 on failure), wait, then create or join.
  void OnPipeStart(const std::string& address);
  // Pipe command stop: close or leave; the caller ends the process.
  void OnPipeStop();

  // 0 handled, -1 undecodable (or an unknown datagram type).
  int CtlHandle(const std::uint8_t* bytes, std::size_t length);
  int HandleDatagramPacket(const std::uint8_t* bytes, std::size_t length);

  bool connected() const { return connected_.load(); }
  bool created() const { return created_.load(); }
  std::uint32_t channel_id() const { return channel_id_.load(); }
  const TalkerRegistry& talkers() const { return talkers_; }

 private:
  void HandleControlRecord(const std::uint8_t* bytes, std::size_t length) override { CtlHandle(bytes, length); }
  void HandleDatagram(const std::uint8_t* bytes, std::size_t length) override { HandleDatagramPacket(bytes, length); }
  void HandleNetworkError(int code) override;

  void SendRequest(std::uint8_t type, std::uint32_t channel, const std::string& text);
  void StartAudio();
  void StopAudio();
  void DropTalker(const std::shared_ptr<TalkerRecord>& talker);
  void HandleReply(const AUDIO_PROTOCOL_NOTE& note, const std::string& stamp);
  void HandleNotify(const AUDIO_PROTOCOL_NOTE& note, const std::string& stamp);
  void Console(const std::string& line);
  void ConsoleF(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const Parts parts_;
  const TaskTimings timings_;
  std::unique_ptr<AsyncNetIO> net_;
  // Made on connect before the network thread starts; gone only after it has ended.
  std::unique_ptr<VoiceCapture> capture_;
  std::unique_ptr<VoicePlayback> playback_;
  TalkerRegistry talkers_;
  std::atomic<std::uint32_t> channel_id_{0};  // the channel this task created
  std::atomic<bool> connected_{false};
  std::atomic<bool> capture_enabled_{false};
  std::atomic<bool> playback_enabled_{false};
  std::atomic<bool> created_{false};
  std::atomic<bool> connect_tried_{false};
};

}  // namespace sonavel
