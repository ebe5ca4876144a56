/*
 * Keeps the dialog's working copy of the editable settings. The constructor reads the record once
 * and clamps each slider value, and the setters change only that copy. OnOK merges the copy into a
 * fresh Get of the record and Sets it back. The file also formats the slider labels and checks
 * what the join and create dialogs accept.
 */
#include "sonavel/SysConfigDlg.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace sonavel {
namespace {

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string FormatInt(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The chosen entry's id, or nothing when no entry has that description.
const AudioDeviceEntry* FindDevice(const std::vector<AudioDeviceEntry>& devices, const std::string& description) {
  // The first match wins when two entries share a description, and the comparison is exact.
  for (const AudioDeviceEntry& device : devices) {
    if (device.description == description) return &device;
  }
  return nullptr;
}

}  // namespace

// For example, 20 frames of 20 ms give "0.40 s", with %.02f keeping two decimals.
std::string VoiceHoldLabel(int frames) { return Format("%.02f s", frames * 0.02); }
std::string NoiseSuppressionLabel(int db) { return FormatInt("%d dB", db); }
std::string FramesPerPacketLabel(int frames) { return FormatInt("%d ms", frames * 20); }
std::string OutputDelayLabel(int blocks) { return FormatInt("%d ms", blocks * 20); }

SysConfigDlg::SysConfigDlg(VoiceSettings* settings, SoundSystem& sound)
    : SysConfigDlg(settings, CaptureDeviceList(sound), OutputDeviceList(sound)) {}

SysConfigDlg::SysConfigDlg(VoiceSettings* settings, std::vector<AudioDeviceEntry> inputs,
                           std::vector<AudioDeviceEntry> outputs)
    : settings_(settings), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {
  const SettingsBlock block = settings_->Get();
  audio_system_ = block.audio_system;
  // The selection starts at each list's first entry, the default device, not at the device stored
  // in the record.
  if (!inputs_.empty()) input_ = inputs_.front().description;
  if (!outputs_.empty()) output_ = outputs_.front().description;
  // A stored value outside a slider's range is clamped here, so a voice_hold of 5 shows as 10.
  SetVoiceHold(block.voice_hold);
  SetNoiseSuppression(block.noise_suppression);
  SetFramesPerPacket(block.frames_per_packet);
  SetOutputDelay(block.output_delay);
}

void SysConfigDlg::SetVoiceHold(int frames) { voice_hold_ = std::clamp(frames, 10, 100); }
void SysConfigDlg::SetNoiseSuppression(int db) { noise_ = std::clamp(db, -60, -15); }
void SysConfigDlg::SetFramesPerPacket(int frames) { frames_ = std::clamp(frames, 1, 4); }
void SysConfigDlg::SetOutputDelay(int blocks) { delay_ = std::clamp(blocks, 1, 10); }

void SysConfigDlg::OnOK() {
  // Starting from the current record keeps every field the dialog does not edit, audio_system
  // among them.
  SettingsBlock block = settings_->Get();
  block.audio_system_choice = choice_;
  block.echo_cancel_wanted = echo_;
  // A selection that names no entry leaves the stored id and flag as they were. Picking the
  // default entry still sets chosen, with the default device's id.
  if (const AudioDeviceEntry* in = FindDevice(inputs_, input_)) {
    block.capture_device_id = in->id;
    block.capture_device_chosen = true;
  }
  if (const AudioDeviceEntry* out = FindDevice(outputs_, output_)) {
    block.output_device_id = out->id;
    block.output_device_chosen = true;
  }
  block.voice_hold = voice_hold_;
  block.noise_suppression = noise_;
  block.frames_per_packet = frames_;
  block.output_delay = delay_;
  settings_->Set(block);
}

bool JoinDialogAccepts(const std::string& text, std::uint32_t* channel_id) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes no sign or leading space, so "10000" passes. "9999", "", " 10000", "12a" and
  // values beyond 32 bits all fail.
  if (ec != std::errc() || ptr != end || value <= 9999) return false;
  *channel_id = value;
  return true;
}

bool CreateDialogAccepts(const std::string& subject) { return !subject.empty(); }

}  // namespace sonavel
