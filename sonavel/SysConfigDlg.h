// The settings dialog without a window: what it shows for the settings record, its
// slider ranges and labels, and what OK stores. Cancel is simply not calling OnOK.
#pragma once

#include <string>
#include <vector>

#include "sonavel/SettingsBlock.h"
#include "sonavel/SoundDevices.h"

namespace sonavel {

// Slider labels as the dialog writes them.
std::string VoiceHoldLabel(int frames);        // "0.40 s"
std::string NoiseSuppressionLabel(int db);     // "-30 dB"
std::string FramesPerPacketLabel(int frames);  // "40 ms"
std::string OutputDelayLabel(int blocks);      // "100 ms"

// Lives on the UI thread for one modal run.
class SysConfigDlg {
 public:
  // As the dialog opens: both device lists from the sound system.
  SysConfigDlg(VoiceSettings* settings, SoundSystem& sound);
  // The device lists come from capture and playback, the default entry first.
  SysConfigDlg(VoiceSettings* settings, std::vector<AudioDeviceEntry> inputs, std::vector<AudioDeviceEntry> outputs);

  bool wasapi_enabled() const { return audio_system_ != 1; }
  const std::string& input_selection() const { return input_; }
  const std::string& output_selection() const { return output_; }
  int voice_hold() const { return voice_hold_; }
  int noise_suppression() const { return noise_; }
  int frames_per_packet() const { return frames_; }
  int output_delay() const { return delay_; }

  // Slider moves, kept within each slider's range.
  void SetVoiceHold(int frames);
  void SetNoiseSuppression(int db);
  void SetFramesPerPacket(int frames);
  void SetOutputDelay(int blocks);
  void SelectInput(const std::string& description) { input_ = description; }
  void SelectOutput(const std::string& description) { output_ = description; }
  void SetAudioSystemChoice(int choice) { choice_ = choice; }  // 0 DirectSound, 1 WASAPI
  void SetEchoCancel(bool on) { echo_ = on; }

  void OnOK();

 private:
  VoiceSettings* settings_;  // borrowed: process-wide
  std::vector<AudioDeviceEntry> inputs_;
  std::vector<AudioDeviceEntry> outputs_;
  int audio_system_;
  std::string input_;
  std::string output_;
  int voice_hold_;
  int noise_;
  int frames_;
  int delay_;
  int choice_ = 0;
  bool echo_ = false;
};

// The join dialog's OK: a channel id above 9999, else the dialog stays open.
bool JoinDialogAccepts(const std::string& text, std::uint32_t* channel_id);
// The create dialog's OK: any subject but an empty one.
bool CreateDialogAccepts(const std::string& subject);

}  // namespace sonavel
