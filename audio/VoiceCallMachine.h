// The rules of one voice call: who may start what, and when. A step takes one event (a
// request of the local user, a command of the peer, news of the voice client) and gives
// the effects the controller carries out; it owns no thread, no lock and no process.
#pragma once

#include <cstdint>
#include <vector>

namespace OrvaneAudio {

struct VoiceEffect {
  enum class Kind {
    SendCommand,       // a voice command (code) to peer
    UiEvent,           // event 7034 / 7035 with peer and code
    StartVoiceClient,  // the voice client of `call`, as channel creator or joiner, for peer
    StopVoiceClient,   // end the voice client of `call`: pipe command stop, else its process
    ArmTimers,         // the pipe connect and the connect time-out of `call`
    ConnectPipe,       // connect to the voice client of `call` and send it the start command
    PipeStop,          // pipe command stop to the voice client of `call`
  };
  Kind kind;
  std::uint64_t peer = 0;
  std::uint32_t code = 0;  // the command, the UI code
  std::uint32_t event = 0;
  bool creator = false;
  std::uint64_t call = 0;
  bool operator==(const VoiceEffect&) const = default;
};
using VoiceEffects = std::vector<VoiceEffect>;

// Not thread-safe: the controller holds its session lock around every call. Each call
// that begins or ends a call gives it a new number; news from a voice client carries the
// number of the call that started it, and news of another call is dropped. The one
// exception is the voice client's end: it reaches the UI also after the call was stopped,
// until a newer call begins, so that an end arriving during a newer call is never taken
// for that call's.
class VoiceCallMachine {
 public:
  int role() const { return role_; }
  int state() const { return state_; }
  std::uint64_t peer() const { return peer_; }
  bool active_off() const { return active_off_; }
  std::uint64_t call() const { return call_; }
  bool client_started() const { return client_started_; }
  void SetActiveOff(bool on) { active_off_ = on; }
  bool IsRunning() const { return state_ == 3 && !active_off_; }

  // The local user, through the UI.
  VoiceEffects Apply(std::uint64_t peer);
  VoiceEffects Accept(std::uint64_t peer);
  VoiceEffects Refuse(std::uint64_t peer);
  VoiceEffects Busy(std::uint64_t peer);
  VoiceEffects Cancel(std::uint64_t peer);
  VoiceEffects Stop(std::uint64_t peer, bool by_self);

  // The peer's command (a blocked peer's never gets here), and the link's news.
  VoiceEffects PeerCommand(std::uint64_t sender, std::uint32_t code);
  VoiceEffects CommandUndelivered(std::uint64_t receiver);
  VoiceEffects SendFailed(std::uint64_t peer, std::uint32_t code);

  // The voice client started for `call`.
  VoiceEffects ClientStarted(std::uint64_t call);
  VoiceEffects ClientStartFailed(std::uint64_t call);
  VoiceEffects ClientExited(std::uint64_t call);
  VoiceEffects PipeTime(std::uint64_t call);
  VoiceEffects PipeMessage(std::uint64_t call, std::uint32_t id, std::uint32_t value);

 private:
  bool IsCurrent(std::uint64_t call) const { return call == call_ && state_ != 0; }
  void Begin(int role, int state, std::uint64_t peer);  // a new call
  void End();                                           // no call: the call's fields 0
  void StartedClient();                                 // the call's one voice client is started
  VoiceEffect Ui(std::uint32_t event, std::uint32_t code) const;

  int role_ = 0;
  std::uint64_t peer_ = 0;
  int state_ = 0;
  bool active_off_ = false;
  bool client_started_ = false;  // a voice client was started for this call: never a second
  std::uint64_t call_ = 0;       // grows at every Begin and End
  std::uint64_t client_call_ = 0;  // the call whose voice client's end is still to be told; 0: none
  std::uint64_t client_peer_ = 0;  // that call's peer
  std::uint64_t ended_peer_ = 0;   // the peer of the call ended last, until a new one begins
};

}  // namespace OrvaneAudio
