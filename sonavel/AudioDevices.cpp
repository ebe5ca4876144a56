#include "sonavel/AudioDevices.h"

#include "sonavel/AsyncNetIO.h"

namespace sonavel {

AudioDevices::AudioDevices(VoiceSettings* settings, AudioInput::DeviceOpener capture,
                           AudioOutput::DeviceOpener playback)
    : settings_(settings), capture_(std::move(capture)), playback_(std::move(playback)) {
  if (!capture_) capture_ = [] { return platform::OpenAudioCapture(AudioInput::kSampleRate, 1); };
  if (!playback_) playback_ = platform::OpenAudioPlayback;
}

std::unique_ptr<VoiceCapture> AudioDevices::CreateCapture(AsyncNetIO* net) {
  // The task keeps the network object until capture is gone.
  return std::make_unique<AudioInput>(
      settings_, [net](const std::uint8_t* bytes, std::size_t length) { return net->SendDatagram(bytes, length); },
      capture_);
}

std::unique_ptr<VoicePlayback> AudioDevices::CreatePlayback() {
  return std::make_unique<AudioOutput>(settings_, playback_);
}

}  // namespace sonavel
