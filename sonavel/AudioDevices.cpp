/*
 * Builds the voice client's capture and playback objects around two opener functions. The default
 * openers pick a device from the settings and open capture as mono at AudioInput's sample rate.
 * Capture sends each datagram it produces through the network object's SendDatagram.
 */
#include "sonavel/AudioDevices.h"

#include "sonavel/AsyncNetIO.h"
#include "sonavel/SettingsBlock.h"
#include "sonavel/SoundDevices.h"

namespace sonavel {

AudioDevices::AudioDevices(VoiceSettings* settings, SoundSystem* sound)
    : AudioDevices(
          settings,
          [settings, sound] { return OpenCaptureDevice(*sound, settings->Get(), AudioInput::kSampleRate, 1); },
          [settings, sound](int rate, int channels, std::size_t lead_frames) {
            return OpenPlaybackDevice(*sound, settings->Get(), rate, channels, lead_frames);
          }) {}

AudioDevices::AudioDevices(VoiceSettings* settings, AudioInput::DeviceOpener capture,
                           AudioOutput::DeviceOpener playback)
    : settings_(settings), capture_(std::move(capture)), playback_(std::move(playback)) {}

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
