/*
 * Keeps one process-wide settings record behind a mutex: Get returns a whole copy and Set replaces
 * it whole.
 */
#include "sonavel/SettingsBlock.h"

namespace sonavel {

SettingsBlock SettingsDefaults() { return SettingsBlock(); }

VoiceSettings& VoiceSettings::Default() {
  static VoiceSettings* settings = new VoiceSettings();  // audio threads may read it during exit
  return *settings;
}

SettingsBlock VoiceSettings::Get() const {
  std::lock_guard<std::mutex> guard(lock_);
  return block_;
}

void VoiceSettings::Set(const SettingsBlock& block) {
  std::lock_guard<std::mutex> guard(lock_);
  block_ = block;
}

void VoiceSettings::SetAudioSystem(int audio_system) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only this field changes, under the lock, so fields written by a concurrent Set are kept rather
  // than overwritten from a stale copy.
  block_.audio_system = audio_system;
}

}  // namespace sonavel
