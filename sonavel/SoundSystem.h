// The sound system the voice client's devices come from: ALSA here. Capture, playback
// and the settings dialog reach it through this interface, so a test can give them a
// sound system of its own and needs no sound card.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_device.h"

namespace sonavel {

// The device the sound system opens when nothing else is asked for.
inline constexpr const char* kDefaultSoundDevice = "default";

enum class SoundDirection { kCapture, kPlayback };

struct SoundDeviceHint {
  std::string name;         // what the sound system opens it by: "default", "hw:CARD=PCH,DEV=0"
  std::string description;  // what a person reads, on one line
};

// Thread-safe: the capture and output threads open devices while a dialog lists them.
class SoundSystem {
 public:
  virtual ~SoundSystem() = default;
  // The devices the sound system lists for the direction, in its order.
  virtual std::vector<SoundDeviceHint> ListDevices(SoundDirection direction) = 0;
  // Null when the device does not open with that format.
  virtual std::unique_ptr<platform::AudioCaptureDevice> OpenCapture(const std::string& name, int rate,
                                                                    int channels) = 0;
  // lead_frames: how far ahead of real time a writer may run.
  virtual std::unique_ptr<platform::AudioPlaybackDevice> OpenPlayback(const std::string& name, int rate, int channels,
                                                                      std::size_t lead_frames) = 0;
};

// ALSA's devices: its device hints of the "pcm" interface.
SoundSystem& AlsaSoundSystem();
// Whether ALSA's default playback device opens (the audio system check).
bool AlsaDefaultPlaybackOpens();
// ALSA writes its errors to standard error; a machine without sound is normal here.
void SilenceAlsaErrors();

}  // namespace sonavel
