// The voice object's methods; each checks its object first, reads its arguments, then
// calls the controller.
#include "audio/LuaOvAudio.h"

#include "audio/OvAudio.h"
#include "talk_base/base/logging.h"
#include "uiengine/lua_values.h"

namespace {

using OrvaneAudio::OvAudio;

// These are the object getters: the process's controller, or the controller pointer given at
// registration as user data.
void* GetProcessAudio(void*) { return &OvAudio::GetInstance(); }
void* GetGivenAudio(void* user_data) { return user_data; }

// Argument 1 is the object itself. When this is null, each method below returns no results to the
// script.
OvAudio* Self(lua_State* L) { return static_cast<OvAudio*>(uiengine::ObjectAt(L, 1, kAudioClassName)); }

// Argument 2 is the peer id as a script number, converted by IdFromScript.
std::uint64_t PeerArg(lua_State* L) { return static_cast<std::uint64_t>(IdFromScript(lua_tonumber(L, 2))); }

// Pushes one number and returns 1, the count of results Lua receives.
int PushNumber(lua_State* L, double value) {
  lua_pushnumber(L, value);
  return 1;
}

// audio:OnEvent(name, listener): voice news reaches the scripts as the main window's
// events; the listener is not kept.
int OnEvent(lua_State* L) {
  // Only the object check runs; the name and listener arguments are never read.
  Self(L);
  return 0;
}

// There is one wrapper per peer-taking method. It reads argument 2, calls the method and pushes
// its int, e.g. 7 from CheckAudioEnv while the machine's state is not kStateNull, or always 0 from
// ApplyVoiceChat.
template <int (OvAudio::*Call)(std::uint64_t)>
int PeerCall(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio == nullptr) return 0;
  const std::uint64_t peer = PeerArg(L);
  return PushNumber(L, (audio->*Call)(peer));
}

int StopVoiceChat(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio == nullptr) return 0;
  const std::uint64_t peer = PeerArg(L);
  // Argument 3 is a Lua truth value, so nil or a missing argument counts as false.
  const bool by_self = lua_toboolean(L, 3) != 0;
  return PushNumber(L, audio->StopVoiceChat(peer, by_self));
}

int AudioIsRunning(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio == nullptr) return 0;
  lua_pushboolean(L, audio->AudioIsRunning() ? 1 : 0);
  return 1;
}

int GetAudioStatus(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio == nullptr) return 0;
  return PushNumber(L, audio->GetAudioStatus());
}

int GetAudioPeerID(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio == nullptr) return 0;
  // The 64-bit peer id is converted back to the script's number form by IdToScript.
  return PushNumber(L, IdToScript(static_cast<std::int64_t>(audio->GetAudioPeerID())));
}

template <int (OvAudio::*Call)(int)>
int ValueCall(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio == nullptr) return 0;
  // Argument 2 is narrowed by IntFromScript. The setters only post the value to the controller's
  // thread, so the 1 pushed back means queued, not applied.
  const int value = IntFromScript(lua_tonumber(L, 2));
  return PushNumber(L, (audio->*Call)(value));
}

int SetVolumMute(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio == nullptr) return 0;
  return PushNumber(L, audio->SetVolumMute(lua_toboolean(L, 2) != 0));
}

int SetMicMute(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio == nullptr) return 0;
  const bool mute = lua_toboolean(L, 2) != 0;
  LOG(LS_INFO) << "vol: user set mic mute=" << mute;
  return PushNumber(L, audio->SetMicMute(mute));
}

int GetVolumValue(lua_State* L) {
  OvAudio* audio = Self(L);
  return audio != nullptr ? PushNumber(L, audio->GetVolumValue()) : 0;
}

int GetMicValue(lua_State* L) {
  OvAudio* audio = Self(L);
  return audio != nullptr ? PushNumber(L, audio->GetMicValue()) : 0;
}

int SetIsActiveFlag(lua_State* L) {
  OvAudio* audio = Self(L);
  if (audio != nullptr) audio->SetIsActiveFlag(lua_toboolean(L, 2) != 0);
  return 0;
}

// The method table for the class; the all-null entry ends it.
const LRT_MethodEntry kAudioMethods[] = {
    {"OnEvent", OnEvent, nullptr},
    {"ApplyVoiceChat", PeerCall<&OvAudio::ApplyVoiceChat>, nullptr},
    {"AcceptVoiceApply", PeerCall<&OvAudio::AcceptVoiceApply>, nullptr},
    {"RefuseVoiceApply", PeerCall<&OvAudio::RefuseVoiceApply>, nullptr},
    {"StopVoiceChat", StopVoiceChat, nullptr},
    {"VoiceChatBusy", PeerCall<&OvAudio::VoiceChatBusy>, nullptr},
    {"CancelVoiceChat", PeerCall<&OvAudio::CancelVoiceChat>, nullptr},
    {"CheckAudioEnv", PeerCall<&OvAudio::CheckAudioEnv>, nullptr},
    {"AudioIsRunning", AudioIsRunning, nullptr},
    {"GetAudioStatus", GetAudioStatus, nullptr},
    {"GetAudioPeerID", GetAudioPeerID, nullptr},
    {"SetVolumValue", ValueCall<&OvAudio::SetVolumValue>, nullptr},
    {"SetMicValue", ValueCall<&OvAudio::SetMicValue>, nullptr},
    {"SetVolumMute", SetVolumMute, nullptr},
    {"SetMicMute", SetMicMute, nullptr},
    {"GetVolumValue", GetVolumValue, nullptr},
    {"GetMicValue", GetMicValue, nullptr},
    {"SetIsActiveFlag", SetIsActiveFlag, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

// A null env registers nothing. Otherwise the getter is GetProcessAudio, which reaches
// OvAudio::GetInstance().
void RegisterAudioObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetProcessAudio, nullptr, kAudioObjName, kAudioClassName, kAudioMethods, nullptr});
}

// The controller pointer travels as the registration's user data, and GetGivenAudio hands it back.
void RegisterAudioObjOver(LRT_Env* env, OrvaneAudio::OvAudio* controller) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetGivenAudio, controller, kAudioObjName, kAudioClassName, kAudioMethods, nullptr});
}
