#include "sonavel/SoundDevices.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sonavel/SettingsBlock.h"
#include "talk_base/crypto/Md5Digest.h"

namespace sonavel {
namespace {

std::vector<AudioDeviceEntry> DeviceList(SoundSystem& sound, SoundDirection direction, const char* default_text) {
  std::vector<AudioDeviceEntry> list;
  list.push_back({DeviceIdOf(kDefaultSoundDevice), default_text, kDefaultSoundDevice});
  for (SoundDeviceHint& hint : sound.ListDevices(direction)) {
    list.push_back({DeviceIdOf(hint.name), std::move(hint.description), std::move(hint.name)});
  }
  return list;
}

// The chosen device's name when the sound system still lists it.
const std::string* ChosenName(const std::vector<AudioDeviceEntry>& list, bool chosen, const DeviceId& id) {
  if (!chosen) return nullptr;
  for (const AudioDeviceEntry& entry : list) {
    if (entry.id == id) return &entry.name;
  }
  return nullptr;
}

const char* EnvPath(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// A test's hand on a file device's pace: the device waits until the file `path` holds a
// frame count at least `frame`, and first writes the frame it waits for into
// `path`.asked, so the test sees everything before that frame done. Writes are whole
// (a rename), so a reader never sees half a number. No clock (real time) when unset; the
// process's end does not wait for a thread held here.
platform::AudioClock FileClock(const char* variable) {
  const char* path = EnvPath(variable);
  if (!path) return {};
  return [granted = std::string(path)](std::uint64_t frame) {
    const std::string asked = granted + ".asked";
    std::ofstream(asked + ".new") << frame;
    std::error_code ignored;
    std::filesystem::rename(asked + ".new", asked, ignored);
    for (;;) {
      std::uint64_t due = 0;
      std::ifstream{granted} >> due;
      if (due >= frame) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
}

// The chosen device, else the default one; null when neither opens.
template <class Open>
auto OpenChosenOrDefault(const std::vector<AudioDeviceEntry>& list, bool chosen, const DeviceId& id, Open open) {
  if (const std::string* name = ChosenName(list, chosen, id); name != nullptr && *name != kDefaultSoundDevice) {
    if (auto device = open(*name)) return device;
  }
  return open(std::string(kDefaultSoundDevice));
}

}  // namespace

DeviceId DeviceIdOf(const std::string& device_name) {
  DeviceId id{};
  talk_base::Md5Digest md5;
  md5.Update(device_name.data(), device_name.size());
  md5.Finish(id.data(), id.size());
  return id;
}

std::vector<AudioDeviceEntry> CaptureDeviceList(SoundSystem& sound) {
  return DeviceList(sound, SoundDirection::kCapture, "Default DirectSound Voice Input");
}

std::vector<AudioDeviceEntry> OutputDeviceList(SoundSystem& sound) {
  return DeviceList(sound, SoundDirection::kPlayback, "Default DirectSound Voice Output");
}

std::unique_ptr<platform::AudioCaptureDevice> OpenCaptureDevice(SoundSystem& sound, const SettingsBlock& settings,
                                                                int rate, int channels) {
  if (const char* path = EnvPath("ORVANE_AUDIO_IN")) {
    if (auto device = platform::OpenWavCapture(path, rate, channels, FileClock("ORVANE_AUDIO_IN_CLOCK"))) {
      return device;
    }
    return platform::OpenNullCapture(rate, channels);  // never the machine's microphone instead
  }
  // The list is only read when a device was chosen: a default start asks the sound
  // system for nothing more than its default device.
  const std::vector<AudioDeviceEntry> list =
      settings.capture_device_chosen ? CaptureDeviceList(sound) : std::vector<AudioDeviceEntry>{};
  auto device = OpenChosenOrDefault(list, settings.capture_device_chosen, settings.capture_device_id,
                                    [&](const std::string& name) { return sound.OpenCapture(name, rate, channels); });
  if (device) return device;
  return platform::OpenNullCapture(rate, channels);
}

std::unique_ptr<platform::AudioPlaybackDevice> OpenPlaybackDevice(SoundSystem& sound, const SettingsBlock& settings,
                                                                  int rate, int channels, std::size_t lead_frames) {
  if (const char* path = EnvPath("ORVANE_AUDIO_OUT")) {
    if (auto device =
            platform::OpenWavPlayback(path, rate, channels, lead_frames, FileClock("ORVANE_AUDIO_OUT_CLOCK"))) {
      return device;
    }
    return platform::OpenNullPlayback(rate, channels, lead_frames);
  }
  const std::vector<AudioDeviceEntry> list =
      settings.output_device_chosen ? OutputDeviceList(sound) : std::vector<AudioDeviceEntry>{};
  auto device = OpenChosenOrDefault(
      list, settings.output_device_chosen, settings.output_device_id,
      [&](const std::string& name) { return sound.OpenPlayback(name, rate, channels, lead_frames); });
  if (device) return device;
  return platform::OpenNullPlayback(rate, channels, lead_frames);
}

}  // namespace sonavel
