// The sound road the conference task uses: capture and playback over the platform's
// audio devices (which honour ORVANE_AUDIO_IN and ORVANE_AUDIO_OUT).
#pragma once

#include "sonavel/AudioInput.h"
#include "sonavel/AudioOutput.h"
#include "sonavel/VoiceSeams.h"

namespace sonavel {

class VoiceSettings;

class AudioDevices : public VoiceDevices {
 public:
  // settings is borrowed and outlives every object made here. Null openers: the
  // platform's own choice of device.
  explicit AudioDevices(VoiceSettings* settings, AudioInput::DeviceOpener capture = nullptr,
                        AudioOutput::DeviceOpener playback = nullptr);
  std::unique_ptr<VoiceCapture> CreateCapture(AsyncNetIO* net) override;
  std::unique_ptr<VoicePlayback> CreatePlayback() override;

 private:
  VoiceSettings* settings_;
  AudioInput::DeviceOpener capture_;
  AudioOutput::DeviceOpener playback_;
};

}  // namespace sonavel
