// The capture and output devices the voice client offers and opens: the lists the
// settings dialog shows (the sound system's default device first, then every device it
// lists), each with a 16-byte id that names the same device at the next start, and the
// device capture and playback open for the settings record.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "sonavel/SettingsBlock.h"
#include "sonavel/SoundSystem.h"

namespace sonavel {

// The MD5 of the sound system's device name.
DeviceId DeviceIdOf(const std::string& device_name);

struct AudioDeviceEntry {
  DeviceId id{};
  std::string description;  // what the dialog's list shows
  std::string name;         // what the sound system opens
};

// The default entry ("Default DirectSound Voice Input" / "... Output", the sound
// system's default device), then one entry per device the sound system lists.
std::vector<AudioDeviceEntry> CaptureDeviceList(SoundSystem& sound);
std::vector<AudioDeviceEntry> OutputDeviceList(SoundSystem& sound);

// What the capture and output threads open, read from the record when they start: the
// WAV file ORVANE_AUDIO_IN / ORVANE_AUDIO_OUT names (a test's own sound; one that does
// not open gives silence; ORVANE_AUDIO_IN_CLOCK / ORVANE_AUDIO_OUT_CLOCK name a file whose
// frame count paces that file device in place of real time, see FileClock in the .cpp),
// else the device chosen in the settings if it is still listed
// and opens, else the default device, else the null device. Never null.
std::unique_ptr<platform::AudioCaptureDevice> OpenCaptureDevice(SoundSystem& sound, const SettingsBlock& settings,
                                                                int rate, int channels);
std::unique_ptr<platform::AudioPlaybackDevice> OpenPlaybackDevice(SoundSystem& sound, const SettingsBlock& settings,
                                                                  int rate, int channels, std::size_t lead_frames);

}  // namespace sonavel
