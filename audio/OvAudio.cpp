/*
 * Every request becomes one VoiceCallMachine step under session_lock_, whether it comes from the
 * UI, from the peer through the voice task, or from the voice client. The effects that step
 * returns are carried out after the lock is dropped. Commands to the peer and UI events leave at
 * once from the calling thread. Effects about the voice client are posted to this object's thread.
 * There the watcher is started, timers are armed and the pipe is connected. The client's start,
 * failure, pipe news and exit come back as further steps, each tagged with its call.
 */
#include "audio/OvAudio.h"

#include <filesystem>

#include "audio/AudioTask.h"
#include "audio/voice_codes.h"
#include "platform/program_path.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/PipeClient.h"
#include "talk_base/pipe/voice_pipe.h"
#include "talk_base/thread/MessageData.h"
#include "talk_base/wire/PacketWriter.h"

namespace OrvaneAudio {
namespace {
using Kind = VoiceEffect::Kind;
}  // namespace

std::string DefaultVoiceProgram() {
  return platform::BesideProgram("Sonavel");
}

OvAudio& OvAudio::GetInstance() {
  // A function-local static: the controller and its host are built once on the first call, even if
  // two threads reach it together, and destroyed at program exit.
  static std::unique_ptr<OvAudio> instance =
      std::make_unique<OvAudio>(MakeMainDllVoiceHost(), VoiceOptions{.program = DefaultVoiceProgram()});
  return *instance;
}

OvAudio::OvAudio(std::unique_ptr<VoiceHost> host, VoiceOptions options)
    : host_(std::move(host)), options_(std::move(options)) {
  SetName("OvAudio", this);
}

OvAudio::~OvAudio() {
  DisconnectAll();  // the voice task emits on the link's thread: no slot may run from here on
  Stop();
  // Our thread has ended: what it owned is ours now. A voice client still running ends.
  pipe_.reset();
  process_.reset();
}

template <class Step>
void OvAudio::RunStep(Step&& step) {
  // Carry runs outside the lock. So a step it triggers, such as SendFailed after a refused post,
  // is a fresh RunStep and not nested in this one.
  VoiceEffects effects;
  {
    std::scoped_lock guard(session_lock_);
    effects = step(machine_);
  }
  Carry(effects);
}

void OvAudio::Carry(const VoiceEffects& effects) {
  // Effects run in the machine's order. SendCommand and UiEvent run on the calling thread; every
  // other kind is copied into a message for OnEffect.
  for (const VoiceEffect& effect : effects) {
    switch (effect.kind) {
      case Kind::SendCommand:
        SendCommand(effect.peer, effect.code);
        break;
      case Kind::UiEvent:
        SendUi(effect);
        break;
      default:  // the voice client's affairs belong to our thread
        Post(this, kEffectMsg, new talk_base::TypedMessageData<VoiceEffect>(effect));
        break;
    }
  }
}

void OvAudio::SendCommand(std::uint64_t peer, std::uint32_t code) {
  // The command is posted only while the link state is 3. Otherwise, or if the post is refused,
  // the machine gets SendFailed at once, the same step a failed send from the link leads to.
  if (host_->TransferLinkState() == 3 && host_->PostVoiceCommand(peer, code)) return;
  RunStep([&](VoiceCallMachine& m) { return m.SendFailed(peer, code); });
}

void OvAudio::SendUi(const VoiceEffect& effect) {
  std::uint8_t payload[kUiPayloadSize];
  // The UI payload is a zero u64, then the peer as u64 and the code as u32, in kUiPayloadSize
  // bytes.
  packet::PacketWriter writer(payload);
  writer.U64(0);
  writer.U64(effect.peer);
  writer.U32(effect.code);
  host_->SendUiEvent(effect.event, payload, sizeof payload);
}

void OvAudio::PostNote(std::uint32_t id, const Note& note, int delay_ms) {
  // A positive delay schedules the note; zero or a negative delay posts it at once.
  if (delay_ms > 0) {
    PostDelayed(delay_ms, this, id, new talk_base::TypedMessageData<Note>(note));
  } else {
    Post(this, id, new talk_base::TypedMessageData<Note>(note));
  }
}

// ---- UI thread -------------------------------------------------------------------------

int OvAudio::CheckAudioEnv(std::uint64_t peer) {
  // The checks run in order and the first one that fails decides the result. A link state other
  // than 3 gives 1. A machine state other than kStateNull gives 7. An existing window for the peer
  // gives 3. A missing program gives 2, and an error while checking counts as missing. Otherwise
  // the result is 0.
  if (host_->TransferLinkState() != 3) return 1;
  const int state = GetAudioStatus();
  if (state != kStateNull) {
    LOG(LS_INFO) << "show state=7,currstate=" << state;
    return 7;
  }
  if (host_->PeerWindowExists(peer)) return 3;
  std::error_code error;
  if (!std::filesystem::exists(options_.program, error)) return 2;
  return 0;
}

int OvAudio::ApplyVoiceChat(std::uint64_t peer) {
  // Each UI request returns 0 whatever the machine decides; its outcome reaches the UI only
  // through the UI events among the effects.
  RunStep([&](VoiceCallMachine& m) { return m.Apply(peer); });
  return 0;
}

int OvAudio::AcceptVoiceApply(std::uint64_t peer) {
  RunStep([&](VoiceCallMachine& m) { return m.Accept(peer); });
  return 0;
}

int OvAudio::RefuseVoiceApply(std::uint64_t peer) {
  RunStep([&](VoiceCallMachine& m) { return m.Refuse(peer); });
  return 0;
}

int OvAudio::StopVoiceChat(std::uint64_t peer, bool stop_by_self) {
  RunStep([&](VoiceCallMachine& m) { return m.Stop(peer, stop_by_self); });
  return 0;
}

int OvAudio::VoiceChatBusy(std::uint64_t peer) {
  RunStep([&](VoiceCallMachine& m) { return m.Busy(peer); });
  return 0;
}

int OvAudio::CancelVoiceChat(std::uint64_t peer) {
  RunStep([&](VoiceCallMachine& m) { return m.Cancel(peer); });
  return 0;
}

bool OvAudio::AudioIsRunning() {
  std::scoped_lock guard(session_lock_);
  return machine_.IsRunning();
}

int OvAudio::GetAudioStatus() {
  std::scoped_lock guard(session_lock_);
  return machine_.state();
}

std::uint64_t OvAudio::GetAudioPeerID() {
  std::scoped_lock guard(session_lock_);
  return machine_.peer();
}

void OvAudio::SetIsActiveFlag(bool on) {
  std::scoped_lock guard(session_lock_);
  machine_.SetActiveOff(on);
}

void OvAudio::PostPipeCommand(std::uint32_t id, std::uint32_t value) {
  // Volume and mute requests are posted, because only this object's thread touches pipe_. A
  // request made with no pipe is dropped when it arrives.
  PostNote(kPipeCommandMsg, Note{.code = id, .value = value});
}

int OvAudio::SetVolumValue(int value) {
  PostPipeCommand(voice_pipe::AUDIO_PIPE_SET_SOUND, static_cast<std::uint32_t>(value));
  return 1;
}

int OvAudio::SetMicValue(int value) {
  PostPipeCommand(voice_pipe::AUDIO_PIPE_SET_MIC, static_cast<std::uint32_t>(value));
  return 1;
}

int OvAudio::SetVolumMute(bool on) {
  PostPipeCommand(voice_pipe::AUDIO_PIPE_SOUND_MUTE, on ? 1 : 0);
  return 1;
}

int OvAudio::SetMicMute(bool on) {
  LOG(LS_INFO) << "vol: setmicmute, ismute=" << on;
  PostPipeCommand(voice_pipe::AUDIO_PIPE_MIC_MUTE, on ? 1 : 0);
  return 1;
}

// ---- the voice task's slots, on the link's thread ----------------------------------------

void OvAudio::OnPeerCommand(const unsigned long long& sender, const int& code) {
  if (host_->IsBlocked(sender)) return;  // a blocked user gets no answer at all
  PostNote(kPeerCommandMsg, Note{.peer = sender, .code = static_cast<std::uint32_t>(code)});
}

void OvAudio::OnNotice(TRANSFER_NOTICE_ACK* notice) {
  // Only a notice that a voice command's receiver was offline matters; that receiver becomes the
  // note's peer.
  if (notice->command != AudioTask::kVoiceCommand || notice->type != AudioTask::kReceiverOffline) return;
  PostNote(MSG_PEER_OFFLINE, Note{.peer = notice->receiver});
}

void OvAudio::OnSendFailed(std::uint64_t peer, std::uint32_t code) {
  // Like the other slots, this one only posts, so the machine step runs on this object's thread.
  PostNote(kSendFailedMsg, Note{.peer = peer, .code = code});
}

// ---- our thread --------------------------------------------------------------------------

void OvAudio::OnMessage(talk_base::Message* msg) {
  // Taking the data here frees it on every path, including the early returns.
  std::unique_ptr<talk_base::MessageData> data(msg->data);
  if (msg->id == kEffectMsg) {
    OnEffect(static_cast<talk_base::TypedMessageData<VoiceEffect>*>(data.get())->data());
    return;
  }
  // A note-carrying message without data is dropped.
  if (data == nullptr) return;
  const Note note = static_cast<talk_base::TypedMessageData<Note>*>(data.get())->data();
  switch (msg->id) {
    case kPeerCommandMsg:
      LOG(LS_INFO) << "voice: " << host_->OwnUserId() << " recv peer cmd " << CommandName(note.code);
      // Notes from the watcher and the pipe carry the call they were posted for, and that call is
      // passed on with the step.
      RunStep([&](VoiceCallMachine& m) { return m.PeerCommand(note.peer, note.code); });
      break;
    case kSendFailedMsg:
      RunStep([&](VoiceCallMachine& m) { return m.SendFailed(note.peer, note.code); });
      break;
    case MSG_PEER_OFFLINE:
      RunStep([&](VoiceCallMachine& m) { return m.CommandUndelivered(note.peer); });
      break;
    case kProcessStartedMsg:
      LOG(LS_INFO) << "voice: voice client started, pid " << note.value;
      RunStep([&](VoiceCallMachine& m) { return m.ClientStarted(note.call); });
      break;
    case MSG_PROCESS_START:
      RunStep([&](VoiceCallMachine& m) { return m.PipeTime(note.call); });
      break;
    case MSG_AUDIO_ERROR:
      LOG(LS_ERROR) << "voice: voice client failed: "
                    << talk_base::SystemErrorText(static_cast<int>(note.value));
      RunStep([&](VoiceCallMachine& m) { return m.ClientStartFailed(note.call); });
      break;
    case MSG_AUDIO_END:
      // Goes through OnClientExited so that the call's pipe and watcher are released before the
      // machine hears of the exit.
      OnClientExited(note.call);
      break;
    case kPipeNewsMsg:
      RunStep([&](VoiceCallMachine& m) { return m.PipeMessage(note.call, note.code, note.value); });
      break;
    case kPipeCommandMsg:
      if (pipe_ == nullptr) break;  // no voice client to steer
      // SET_SOUND and SET_MIC become SetVolume, with true only for the mic. The mute codes become
      // SetMute, true only for MIC_MUTE, and any nonzero value means muted.
      if (note.code == voice_pipe::AUDIO_PIPE_SET_SOUND || note.code == voice_pipe::AUDIO_PIPE_SET_MIC) {
        pipe_->SetVolume(note.code == voice_pipe::AUDIO_PIPE_SET_MIC, note.value);
      } else {
        pipe_->SetMute(note.code == voice_pipe::AUDIO_PIPE_MIC_MUTE, note.value != 0);
      }
      break;
    case MSG_CONNECT_TIMEOUT:
      // The time-out is only logged; ConnectPipe stops retrying by its own count.
      LOG(LS_INFO) << "voice: MSG_CONNECT_TIMEOUT";
      break;
    default:
      LOG(LS_INFO) << "voice: controller message " << msg->id;
      break;
  }
}

void OvAudio::OnEffect(const VoiceEffect& effect) {
  switch (effect.kind) {
    case Kind::StartVoiceClient:
      StartVoiceClient(effect);
      break;
    case Kind::StopVoiceClient:
      StopVoiceClient(effect.call, false);
      break;
    case Kind::PipeStop:
      StopVoiceClient(effect.call, true);
      break;
    case Kind::ArmTimers:
      // The retry count is reset. The first pipe connect is scheduled after process_start_delay_ms
      // (1000 by default) and the time-out log after connect_timeout_ms (15000).
      connect_attempts_ = 0;
      PostNote(MSG_PROCESS_START, Note{.call = effect.call}, options_.process_start_delay_ms);
      PostNote(MSG_CONNECT_TIMEOUT, Note{.call = effect.call}, options_.connect_timeout_ms);
      break;
    case Kind::ConnectPipe:
      ConnectPipe(effect.call);
      break;
    default:
      break;
  }
}

void OvAudio::StartVoiceClient(const VoiceEffect& effect) {
  {
    std::scoped_lock guard(session_lock_);
    if (effect.call != machine_.call()) return;  // the call ended meanwhile
  }
  // A voice client of an earlier call still running is ended first, so its owner mutex
  // is free and its news cannot be taken for the new call's.
  pipe_.reset();
  process_.reset();
  // client_call_ is set before the watcher starts, so the notes its listeners post with call match
  // it.
  client_call_ = effect.call;
  const std::uint64_t call = effect.call;
  VoiceClientLaunch launch{options_.program, effect.creator, effect.peer, host_->OwnUserId()};
  // The listeners run on the watcher thread; each only posts a note tagged with this call.
  AudioProcess::Listener listener{
      [this, call](int pid) { PostNote(kProcessStartedMsg, Note{.call = call, .value = static_cast<std::uint32_t>(pid)}); },
      [this, call] {
        LOG(LS_INFO) << " sonavel.exe exit!, Post->MSG_AUDIO_END";
        PostNote(MSG_AUDIO_END, Note{.call = call});
      },
      [this, call](int error) { PostNote(MSG_AUDIO_ERROR, Note{.call = call, .value = static_cast<std::uint32_t>(error)}); },
  };
  process_ = std::make_unique<AudioProcess>(std::move(launch), std::move(listener));
  // If the watcher thread cannot start, no listener will fire, so the machine is told of the
  // failed start directly.
  if (!process_->Start()) {
    process_.reset();
    LOG(LS_ERROR) << "voice: the process watcher could not be created";
    RunStep([&](VoiceCallMachine& m) { return m.ClientStartFailed(call); });
  }
}

void OvAudio::StopVoiceClient(std::uint64_t call, bool after_leave) {
  // A stop effect for an earlier call finds client_call_ changed and does nothing, as it does when
  // no client runs.
  if (call != client_call_ || process_ == nullptr) return;
  if (pipe_ != nullptr) {
    LOG(LS_INFO) << (after_leave ? "voice: peer left, close sonexe by pipe" : "stopvoicechat, close sonexe by pipe");
    // A stop command on the pipe lets the client end itself. Only when that write fails, or there
    // is no pipe, is the process terminated through the watcher.
    if (pipe_->SendStopCommand()) return;
  }
  LOG(LS_INFO) << "stopvoicechat, close sonexe by terminate";
  process_->Terminate();
}

void OvAudio::ConnectPipe(std::uint64_t call) {
  // Skips a stale call, a client that has gone, or a pipe already connected, so a repeated
  // MSG_PROCESS_START does nothing.
  if (call != client_call_ || process_ == nullptr || pipe_ != nullptr) return;
  LOG(LS_INFO) << " MSG_PROCESS_START, pipe create";
  const std::uint64_t own = host_->OwnUserId();
  std::unique_ptr<talk_base::NamedPipe> connected;
  try {
    // The pipe name comes from our own user id, the same own id the client was launched with.
    connected = talk_base::PipeClient::connect(talk_base::Utf8ToUtf16(voice_pipe::VoicePipeName(static_cast<std::int64_t>(own))).c_str());
  } catch (const talk_base::Exception& e) {
    // The voice client makes its pipe soon after it starts; a slow start is waited for
    // until the connect time-out rather than leaving the call without its pipe.
    const int tries = options_.pipe_retry_ms > 0 ? options_.connect_timeout_ms / options_.pipe_retry_ms : 0;
    if (++connect_attempts_ <= tries) {
      PostNote(MSG_PROCESS_START, Note{.call = call}, options_.pipe_retry_ms);
      return;
    }
    // After the last retry the failure is only logged, and no further attempt is posted.
    LOG(LS_ERROR) << "voice: Failed to connect audio namepipe! Error:" << e.getMessageUtf8();
    return;
  }
  // Pipe news is tagged with this call and posted, so it reaches the machine on this thread as
  // kPipeNewsMsg.
  pipe_ = std::make_unique<AudioPipe>(std::move(connected), own, [this, call](std::uint32_t id, std::uint32_t value) {
    PostNote(kPipeNewsMsg, Note{.call = call, .code = id, .value = value});
  });
  const std::string address = host_->VoiceServerAddress();
  LOG(LS_INFO) << "voice: voice server " << address;
  // If the start command with the server address cannot be written, the pipe is dropped before
  // Start is called on it.
  if (!pipe_->SendStartCommand(address)) {
    pipe_.reset();
    return;
  }
  pipe_->Start();
  LOG(LS_INFO) << " Connect audio namepipe successfully!";
}

void OvAudio::OnClientExited(std::uint64_t call) {
  // Only the current call's exit clears pipe_ and process_. An earlier call's exit still reaches
  // the machine with its own call id.
  if (call == client_call_) {
    pipe_.reset();
    process_.reset();
  }
  RunStep([&](VoiceCallMachine& m) { return m.ClientExited(call); });
}

}  // namespace OrvaneAudio
