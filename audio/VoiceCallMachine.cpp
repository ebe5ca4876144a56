/*
 * Carries out the rules of one voice call: each public step checks role_, state_ and peer_,
 * updates them, and returns the effects for the controller to perform, never performing them
 * itself. Begin and End bracket a call and both bump call_, so voice-client news tagged with an
 * older number fails IsCurrent and is dropped. StartedClient records which call's client runs, so
 * that ClientExited can report that client's end once, even after End. Cancel and Stop read
 * client_started_ and call_ before calling End, since End clears the flag and renumbers the call.
 */
#include "audio/VoiceCallMachine.h"

#include "audio/voice_codes.h"
#include "talk_base/base/logging.h"
#include "talk_base/pipe/voice_pipe.h"

namespace OrvaneAudio {
namespace {

using Kind = VoiceEffect::Kind;

VoiceEffect Command(std::uint64_t peer, std::uint32_t code) { return {.kind = Kind::SendCommand, .peer = peer, .code = code}; }

}  // namespace

void VoiceCallMachine::Begin(int role, int state, std::uint64_t peer) {
  role_ = role;
  state_ = state;
  peer_ = peer;
  active_off_ = false;
  client_started_ = false;
  client_call_ = 0;  // an earlier call's ends say nothing about this one
  // ended_peer_ names only the peer of a call ended since the last Begin, so PeerCommand's
  // late-stop branch cannot match a peer from before this call.
  ended_peer_ = 0;
  // Example: Apply takes call_ from 0 to 1 and a client starts for call 1; Stop's End makes call_
  // 2, so a late ClientStarted(1) fails IsCurrent.
  ++call_;
}

void VoiceCallMachine::End() {
  // An End on an idle machine keeps the earlier ended_peer_ rather than overwriting it with 0.
  if (state_ != kStateNull) ended_peer_ = peer_;
  role_ = 0;
  state_ = 0;
  peer_ = 0;
  active_off_ = false;
  client_started_ = false;
  // client_call_ and client_peer_ are left as they are, so ClientExited can still report the ended
  // call's client.
  ++call_;
}

VoiceEffect VoiceCallMachine::Ui(std::uint32_t event, std::uint32_t code) const {
  return {.kind = Kind::UiEvent, .peer = peer_, .code = code, .event = event};
}

VoiceEffects VoiceCallMachine::Apply(std::uint64_t peer) {
  // A call of ours is under way: a second one would orphan its voice client. The UI asks
  // CheckAudioEnv first, which answers 7 here.
  if (state_ == kStateStart || state_ == kStateWork) {
    LOG(LS_WARNING) << "voice: apply while state=" << StateName(state_) << ", ignored";
    return {};
  }
  // In kStateWait the waiting incoming application is dropped without a refuse, and Begin replaces
  // it with ours.
  Begin(kRoleCaller, kStateStart, peer);
  return {Command(peer, kApply)};
}

VoiceEffects VoiceCallMachine::Accept(std::uint64_t peer) {
  // Only the application that waits for this user's answer can be accepted.
  if (state_ != kStateWait || peer != peer_) {
    LOG(LS_WARNING) << "voice: accept without a waiting application, state=" << StateName(state_);
    return {};
  }
  // The call goes straight to kStateWork, which is what PeerCommand's kCreateDone check expects
  // from a callee.
  role_ = kRoleCallee;
  state_ = kStateWork;
  return {Command(peer, kAccept)};
}

VoiceEffects VoiceCallMachine::Refuse(std::uint64_t peer) {
  // A refuse is always sent, but the call ends only when it refuses our own waiting application;
  // refusing another peer leaves the current call as it is.
  if (state_ == kStateWait && peer == peer_) End();
  return {Command(peer, kRefuse)};
}

// Sends the busy command only: neither the state nor the call number changes.
VoiceEffects VoiceCallMachine::Busy(std::uint64_t peer) { return {Command(peer, kBusy)}; }

VoiceEffects VoiceCallMachine::Cancel(std::uint64_t peer) {
  VoiceEffects effects;
  // The stop is tagged with call_ before End renumbers it, so the controller can match it to the
  // running client.
  if (client_started_) effects.push_back({.kind = Kind::StopVoiceClient, .call = call_});
  End();
  effects.push_back(Command(peer, kCancel));
  return effects;
}

VoiceEffects VoiceCallMachine::Stop(std::uint64_t peer, bool by_self) {
  LOG(LS_INFO) << "StopVoiceChat begin, state=[123]" << StateName(state_) << " m_bActiveOff=" << active_off_
               << " stopbyself=" << by_self;
  VoiceEffects effects;
  if ((state_ == kStateStart || state_ == kStateWork) && client_started_) {
    effects.push_back({.kind = Kind::StopVoiceClient, .call = call_});
  }
  // When the peer ended the call (by_self false), no command goes back; in kStateNull nothing is
  // sent either.
  if (by_self) {
    if (state_ == kStateStart) {
      LOG(LS_INFO) << "sendcmd cancel";
      effects.push_back(Command(peer, kCancel));
    } else if (state_ == kStateWait) {
      LOG(LS_INFO) << "sendcmd refuse";
      effects.push_back(Command(peer, kRefuse));
    } else if (state_ == kStateWork) {
      LOG(LS_INFO) << "sendcmd stop";
      effects.push_back(Command(peer, kStop));
    }
  }
  End();
  return effects;
}

VoiceEffects VoiceCallMachine::PeerCommand(std::uint64_t sender, std::uint32_t code) {
  // After End peer_ is 0, so requiring a non-null state keeps a sender with that id from passing
  // as the peer.
  const bool from_peer = sender == peer_ && state_ != kStateNull;
  switch (code) {
    case kApply:
      // An application during our own call is answered busy, and our state is left untouched.
      if (state_ == kStateStart || state_ == kStateWork) return {Command(sender, kBusy)};
      Begin(kRoleCallee, kStateWait, sender);  // a waiting application is replaced
      return {Ui(kAudioMsgEvent, 0)};
    case kAccept:
      if (role_ == kRoleNone) {
        LOG(LS_INFO) << "stopped by self before recving accept";
        return {};
      }
      // Only the answer to our own application, and only once: never a second creator.
      if (!from_peer || role_ != kRoleCaller || state_ != kStateStart || client_started_) {
        LOG(LS_WARNING) << "voice: accept not asked for, ignored";
        return {};
      }
      // Setting client_started_ first makes a repeated accept fail the check above, so at most one
      // creator is started per call.
      StartedClient();
      return {Ui(kAudioCmdEvent, kAccept),
              {.kind = Kind::StartVoiceClient, .peer = peer_, .creator = true, .call = call_}};
    case kCreateDone:
      // The callee joins only once its user has accepted this peer's call.
      if (!from_peer || role_ != kRoleCallee || state_ != kStateWork || client_started_) {
        LOG(LS_WARNING) << "voice: create done not asked for, ignored";
        return {};
      }
      StartedClient();
      return {{.kind = Kind::StartVoiceClient, .peer = peer_, .creator = false, .call = call_}};
    case kRefuse:
    case kCancel:
    case kBusy:
      // Only the UI hears of these; the call's state is left as is.
      if (!from_peer) return {};
      return {Ui(kAudioCmdEvent, code)};
    case kConnectDone:
      // A callee that has not yet accepted ignores connect news.
      if (!from_peer || state_ == kStateWait) return {};
      state_ = kStateWork;
      return {Ui(kAudioCmdEvent, kConnectDone)};
    case kStop:
      // Also once our side has stopped the call: the peer's end of it is still told.
      if (from_peer) return {Ui(kAudioCmdEvent, kStop)};
      // Example: Stop with peer 42 leaves state_ null and ended_peer_ 42; a kStop from 42 still
      // raises the event, naming the sender, because peer_ is already 0.
      if (state_ == kStateNull && ended_peer_ != 0 && sender == ended_peer_) {
        return {{.kind = Kind::UiEvent, .peer = sender, .code = kStop, .event = kAudioCmdEvent}};
      }
      return {};
    default:
      return {};
  }
}

VoiceEffects VoiceCallMachine::CommandUndelivered(std::uint64_t receiver) {
  // A command to someone else (a busy answer, a refused call) says nothing about ours.
  if (receiver != peer_ || state_ == kStateNull) return {};
  // Setting active_off_ makes IsRunning false even in kStateWork.
  active_off_ = true;
  return {Ui(kAudioCmdEvent, kPeerOffline)};
}

VoiceEffects VoiceCallMachine::SendFailed(std::uint64_t peer, std::uint32_t code) {
  LOG(LS_ERROR) << "voice: command " << CommandName(code) << " not sent";
  // Neither the state nor the call changes; the event names the given peer, not peer_.
  return {{.kind = Kind::UiEvent, .peer = peer, .code = kError, .event = kAudioCmdEvent}};
}

VoiceEffects VoiceCallMachine::ClientStarted(std::uint64_t call) {
  if (!IsCurrent(call)) return {};
  return {{.kind = Kind::ArmTimers, .call = call}};
}

VoiceEffects VoiceCallMachine::ClientStartFailed(std::uint64_t call) {
  if (!IsCurrent(call)) return {};
  active_off_ = true;
  // Reported once through the UI thread and once through the controller's, as the UI
  // scripts have always seen it.
  return {Ui(kAudioCmdEvent, kError), Ui(kAudioCmdEvent, kError)};
}

void VoiceCallMachine::StartedClient() {
  client_started_ = true;
  client_call_ = call_;
  client_peer_ = peer_;
}

VoiceEffects VoiceCallMachine::ClientExited(std::uint64_t call) {
  // Example: a client started in call 1, then Stop made call_ 2; ClientExited(1) still matches and
  // raises one kStop for client_peer_, after which client_call_ is 0.
  if (call == 0 || call != client_call_) return {};
  client_call_ = 0;  // one event for its one end
  return {{.kind = Kind::UiEvent, .peer = client_peer_, .code = kStop, .event = kAudioCmdEvent}};
}

VoiceEffects VoiceCallMachine::PipeTime(std::uint64_t call) {
  if (!IsCurrent(call)) return {};
  return {{.kind = Kind::ConnectPipe, .call = call}};
}

VoiceEffects VoiceCallMachine::PipeMessage(std::uint64_t call, std::uint32_t id, std::uint32_t value) {
  if (!IsCurrent(call)) return {};
  switch (id) {
    case voice_pipe::AUDIO_PIPE_CREATE_DONE:
      // Only the caller's side tells the peer that the channel was created.
      if (role_ != kRoleCaller) return {};
      state_ = kStateWork;
      return {Command(peer_, kCreateDone)};
    case voice_pipe::AUDIO_PIPE_CONNECT_DONE:
      state_ = kStateWork;
      // The UI is told and the peer is told, and the same news from the peer is handled in
      // PeerCommand.
      return {Ui(kAudioCmdEvent, kConnectDone), Command(peer_, kConnectDone)};
    case voice_pipe::AUDIO_PIPE_ERROR:
      return ClientStartFailed(call);
    case voice_pipe::AUDIO_PIPE_LEAVE:
      // The state is not changed here; only a pipe stop is asked for.
      active_off_ = false;
      LOG(LS_INFO) << "recv pipe msg(peer leave), close sonexe";
      return {{.kind = Kind::PipeStop, .call = call}};
    case voice_pipe::AUDIO_PIPE_SOUND_DEVICE:
      // Only a value of 0 raises the disabled event; any other value is dropped.
      if (value != 0) return {};
      return {Ui(kAudioCmdEvent, kPlayDisabled)};
    case voice_pipe::AUDIO_PIPE_MIC_DEVICE:
      if (value != 0) return {};
      return {Ui(kAudioCmdEvent, kMicDisabled)};
    default:
      return {};
  }
}

}  // namespace OrvaneAudio
