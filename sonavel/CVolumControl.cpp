/*
 * Controls one line of ALSA's "default" mixer. open tries a fixed list of element names in order
 * and keeps the first that has a volume in the wanted direction, together with that element's
 * range. setVolume maps a percentage into that range, and setMute flips the element's switch.
 * State lives only after a successful open; every failure leaves state_ empty, so later calls
 * answer 0.
 */
#include "sonavel/CVolumControl.h"

#include <alsa/asoundlib.h>

#include <algorithm>

#include "sonavel/SoundSystem.h"
#include "sonavel/VoiceLog.h"

namespace sonavel {
namespace {

// The names a card gives the line, most usual first.
constexpr const char* kSpeakerNames[] = {"Master", "Speaker", "Headphone", "PCM"};
// Capture element names, tried in this order when the microphone is opened.
constexpr const char* kMicrophoneNames[] = {"Capture", "Mic", "Microphone"};

}  // namespace

// element belongs to mixer and stays valid only while the mixer is open.
struct CVolumControl::State {
  snd_mixer_t* mixer = nullptr;
  snd_mixer_elem_t* element = nullptr;  // belongs to mixer
  bool playback = true;
  long minimum = 0;
  long maximum = 0;
};

CVolumControl::CVolumControl() = default;

CVolumControl::~CVolumControl() { Close(); }

// Closing the mixer also frees the element that state_ points into.
void CVolumControl::Close() {
  if (state_ && state_->mixer) snd_mixer_close(state_->mixer);
  state_.reset();
}

// Worked case: minimum 0 and maximum 1000 give a step of 10, so 50 percent gives 500. A percent of
// 130 is clamped to 100 and gives 1000.
long CVolumControl::MixerValue(int percent, long minimum, long maximum) {
  const long step = (maximum - minimum) / 100;
  return static_cast<long>(std::clamp(percent, 0, 100)) * step + minimum;
}

int CVolumControl::open(int which) {
  // Any earlier state is closed first, so a failed reopen leaves the control closed.
  Close();
  SilenceAlsaErrors();
  auto state = std::make_unique<State>();
  // Only kSpeaker selects playback. Any other value selects the microphone list.
  state->playback = which == kSpeaker;
  if (snd_mixer_open(&state->mixer, 0) != 0) {
    SONAVEL_LOG(kLogError, "vol: dev count=%d", 0);
    return 0;
  }
  if (snd_mixer_attach(state->mixer, "default") != 0 || snd_mixer_selem_register(state->mixer, nullptr, nullptr) != 0 ||
      snd_mixer_load(state->mixer) != 0) {
    SONAVEL_LOG(kLogError, "vol: dev count=%d", 0);
    snd_mixer_close(state->mixer);
    return 0;
  }
  snd_mixer_selem_id_t* id = nullptr;
  // The id is allocated on the stack and is freed when open returns.
  snd_mixer_selem_id_alloca(&id);
  const char* const* names = state->playback ? kSpeakerNames : kMicrophoneNames;
  const std::size_t count = state->playback ? std::size(kSpeakerNames) : std::size(kMicrophoneNames);
  // The loop ends at the first element that has a volume in the wanted direction.
  for (std::size_t i = 0; i < count && !state->element; ++i) {
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, names[i]);
    snd_mixer_elem_t* element = snd_mixer_find_selem(state->mixer, id);
    if (!element) continue;
    const bool has_volume = state->playback ? snd_mixer_selem_has_playback_volume(element)
                                            : snd_mixer_selem_has_capture_volume(element);
    if (!has_volume) continue;
    state->element = element;
    if (state->playback) {
      snd_mixer_selem_get_playback_volume_range(element, &state->minimum, &state->maximum);
    } else {
      snd_mixer_selem_get_capture_volume_range(element, &state->minimum, &state->maximum);
    }
    SONAVEL_LOG(kLogInfo, "vol: get ctrl id succ, name=%s", names[i]);
  }
  if (!state->element) {
    snd_mixer_close(state->mixer);
    return 0;
  }
  // state_ is set only on success, which is what setVolume and setMute test.
  state_ = std::move(state);
  return 1;
}

int CVolumControl::setVolume(int percent) {
  if (!state_) return 0;
  const long value = MixerValue(percent, state_->minimum, state_->maximum);
  // The value is applied to every channel of the element.
  const int result = state_->playback ? snd_mixer_selem_set_playback_volume_all(state_->element, value)
                                      : snd_mixer_selem_set_capture_volume_all(state_->element, value);
  if (result != 0) {
    SONAVEL_LOG(kLogError, "vol: setvol errcode = %d", result);
    return 0;
  }
  return 1;
}

int CVolumControl::setMute(int mute) {
  if (!state_) return 0;
  // The mixer's switch is "sound on", the opposite of mute.
  const int on = mute ? 0 : 1;
  int result = 0;
  if (state_->playback) {
    // An element without a switch leaves result at 0, so the call answers 1 and changes nothing.
    if (snd_mixer_selem_has_playback_switch(state_->element))
      result = snd_mixer_selem_set_playback_switch_all(state_->element, on);
  } else if (snd_mixer_selem_has_capture_switch(state_->element)) {
    result = snd_mixer_selem_set_capture_switch_all(state_->element, on);
  }
  if (result != 0) {
    SONAVEL_LOG(kLogError, "vol: set mute fail, error=%d", result);
    return 0;
  }
  return 1;
}

// The default factory that the control context uses for both the speaker and the microphone.
std::unique_ptr<VolumeControl> MakeSystemVolumeControl() { return std::make_unique<CVolumControl>(); }

}  // namespace sonavel
