// The client's one voice-call controller: holds the state of at most one call with one
// peer, turns the UI's requests into voice commands for the peer and the peer's commands
// into UI events, starts the voice client through the process watcher and steers it
// through the pipe client.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/AudioPipe.h"
#include "audio/AudioProcess.h"
#include "audio/VoiceCallMachine.h"
#include "audio/VoiceHost.h"
#include "talk_base/base/sigslot.h"
#include "talk_base/thread/MessageHandler.h"
#include "talk_base/thread/StartOnUseThread.h"

struct TransferNotice;
using TRANSFER_NOTICE_ACK = TransferNotice;  // the voice side's name for it

namespace OrvaneAudio {

struct VoiceOptions {
  std::string program;                 // the voice client's program file
  int process_start_delay_ms = 1000;   // from the voice client's start to the pipe connect
  int connect_timeout_ms = 15000;      // logged; also the end of the pipe connect's retries
  int pipe_retry_ms = 100;             // the voice client has not made its pipe yet
};

// The voice client's program file beside our own: <program folder>/Sonavel.
std::string DefaultVoiceProgram();

// Threads: the UI calls run on the UI thread and change the session at once; the voice
// task's slots run on the transfer link's thread and only post; everything else (the
// voice client's process and pipe, their news, the peer's commands) runs on this
// object's own thread, which alone starts, steers and destroys the watcher and the pipe
// client. The session is read and written under session_lock_ only, which is never held
// across a UI event, a post to the link or a pipe write. Destroyed by its owner's thread
// after the voice task's links are gone or while they may still emit (the slots are
// disconnected first); a voice client still running is ended.
class OvAudio : public talk_base::StartOnUseThread,
                public talk_base::MessageHandler,
                public sigslot::has_slots<sigslot::multi_threaded_local> {
 public:
  // The process's controller, made on first use with the main object as its host.
  static OvAudio& GetInstance();

  // Its thread starts with the first message for it: a run without a call has none.
  OvAudio(std::unique_ptr<VoiceHost> host, VoiceOptions options);
  ~OvAudio() override;

  // UI thread.
  int CheckAudioEnv(std::uint64_t peer);
  int ApplyVoiceChat(std::uint64_t peer);
  int AcceptVoiceApply(std::uint64_t peer);
  int RefuseVoiceApply(std::uint64_t peer);
  int StopVoiceChat(std::uint64_t peer, bool stop_by_self);
  int VoiceChatBusy(std::uint64_t peer);
  int CancelVoiceChat(std::uint64_t peer);
  bool AudioIsRunning();
  int GetAudioStatus();
  std::uint64_t GetAudioPeerID();
  int SetVolumValue(int value);
  int SetMicValue(int value);
  int SetVolumMute(bool on);
  int SetMicMute(bool on);
  int GetVolumValue() { return 5; }
  int GetMicValue() { return 12; }
  void SetIsActiveFlag(bool on);

  // Slots of the voice task, on the transfer link's thread.
  void OnPeerCommand(const unsigned long long& sender, const int& code);
  void OnNotice(TRANSFER_NOTICE_ACK* notice);
  void OnSendFailed(std::uint64_t peer, std::uint32_t code);

  void OnMessage(talk_base::Message* msg) override;

  // Controller messages.
  enum : std::uint32_t {
    MSG_PROCESS_START = 0,
    MSG_AUDIO_INCOMING = 4,
    MSG_AUDIO_ERROR = 5,
    MSG_AUDIO_END = 6,
    MSG_SERVER_CONNECT = 7,
    MSG_SERVER_DISCONNECT = 8,
    MSG_CONNECT_TIMEOUT = 9,
    MSG_PEER_OFFLINE = 10,
    kPeerCommandMsg = 20,
    kSendFailedMsg,
    kProcessStartedMsg,
    kPipeNewsMsg,
    kEffectMsg,
    kPipeCommandMsg,
  };

 private:
  struct Note {
    std::uint64_t call = 0;
    std::uint64_t peer = 0;
    std::uint32_t code = 0;
    std::uint32_t value = 0;
  };
  template <class Step>
  void RunStep(Step&& step);  // a machine step under the lock, then its effects
  void Carry(const VoiceEffects& effects);
  void SendCommand(std::uint64_t peer, std::uint32_t code);
  void SendUi(const VoiceEffect& effect);
  void PostNote(std::uint32_t id, const Note& note, int delay_ms = 0);
  void PostPipeCommand(std::uint32_t id, std::uint32_t value);

  // This object's thread.
  void OnEffect(const VoiceEffect& effect);
  void StartVoiceClient(const VoiceEffect& effect);
  void StopVoiceClient(std::uint64_t call, bool after_leave);
  void ConnectPipe(std::uint64_t call);
  void OnClientExited(std::uint64_t call);

  const std::unique_ptr<VoiceHost> host_;
  const VoiceOptions options_;
  std::recursive_mutex session_lock_;
  VoiceCallMachine machine_;  // under session_lock_

  // This object's thread only (and its destructor, once the thread has ended).
  std::unique_ptr<AudioPipe> pipe_;
  std::unique_ptr<AudioProcess> process_;
  std::uint64_t client_call_ = 0;          // the call process_ and pipe_ belong to
  int connect_attempts_ = 0;
};

}  // namespace OrvaneAudio
