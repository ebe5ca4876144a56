// The sound road the conference task uses: capture and playback over the devices the
// settings record names (SoundDevices.h), opened when their threads start.
#pragma once

#include "sonavel/AudioInput.h"
#include "sonavel/AudioOutput.h"
#include "sonavel/SoundSystem.h"
#include "sonavel/VoiceSeams.h"

namespace sonavel {

class VoiceSettings;

class AudioDevices : public VoiceDevices {
 public:
  // settings and sound are borrowed and outlive every object made here.
  explicit AudioDevices(VoiceSettings* settings, SoundSystem* sound = &AlsaSoundSystem());
  // Openers of the caller's own in place of the settings' devices.
  AudioDevices(VoiceSettings* settings, AudioInput::DeviceOpener capture, AudioOutput::DeviceOpener playback);
  std::unique_ptr<VoiceCapture> CreateCapture(AsyncNetIO* net) override;
  std::unique_ptr<VoicePlayback> CreatePlayback() override;

 private:
  VoiceSettings* settings_;
  AudioInput::DeviceOpener capture_;
  AudioOutput::DeviceOpener playback_;
};

}  // namespace sonavel
