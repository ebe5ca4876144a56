// The voice client's audio settings: one process-wide record filled with defaults at
// start and changed only through the settings dialog; capture and playback read it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace sonavel {

// A sound device's id: the MD5 of the name the sound system opens it by, so a stored id
// names the same device at the next start.
using DeviceId = std::array<std::uint8_t, 16>;

struct SettingsBlock {
  int quality = 6;             // encoder VBR quality
  int unused_int = 4;
  int min_loudness = 1000;     // sets the AGC's maximum gain
  int voice_hold = 20;         // frames of hold after speech stops
  int jitter_margin = 1;       // frames
  bool flags[4] = {};
  int vad_mode = 1;            // 1: the preprocessor's speech probability; else the level
  float vad_continue = 0.8f;
  float vad_start = 0.98f;
  int frames_per_packet = 2;
  bool flags2[3] = {false, true, true};
  int output_delay = 5;        // blocks of 20 ms
  float output_volume = 1.0f;
  int noise_suppression = -30;  // dB
  int unused_int2 = 0;
  bool capture_device_chosen = false;  // capture_device_id names the device capture opens
  bool output_device_chosen = false;   // output_device_id names the device playback opens
  DeviceId capture_device_id{};
  DeviceId output_device_id{};
  int audio_system_choice = 0;    // stored only: there is one audio path
  bool echo_cancel_wanted = false;  // stored only: capture never cancels echo
  int audio_system = 1;           // 2 when the audio system check finds a working device
  float unused_float = 0.5f;
};

SettingsBlock SettingsDefaults();

// Thread-safe: the dialog writes on the UI thread, capture and playback read on theirs.
class VoiceSettings {
 public:
  static VoiceSettings& Default();

  SettingsBlock Get() const;
  void Set(const SettingsBlock& block);
  void SetAudioSystem(int audio_system);
  // The user id stamped on outgoing speech, set when a create or join succeeds.
  std::uint32_t speaking_id() const { return speaking_id_.load(); }
  void set_speaking_id(std::uint32_t id) { speaking_id_.store(id); }

 private:
  mutable std::mutex lock_;
  SettingsBlock block_ = SettingsDefaults();
  std::atomic<std::uint32_t> speaking_id_{0};
};

}  // namespace sonavel
