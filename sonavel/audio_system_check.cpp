/*
 * Reports 2 when a playback device opens and 1 otherwise, asking a test probe when one is set,
 * else ALSA's default device.
 */
#include "sonavel/audio_system_check.h"

#include <mutex>

#include "sonavel/SoundSystem.h"

namespace sonavel {
namespace {

std::mutex probe_lock;
std::function<bool()> probe_for_testing;

}  // namespace

int AudioSystemCheck() {
  std::function<bool()> probe;
  {
    std::lock_guard<std::mutex> guard(probe_lock);
    // Copied under the lock so the probe runs unlocked while a setter may replace it.
    probe = probe_for_testing;
  }
  const bool opens = probe ? probe() : AlsaDefaultPlaybackOpens();
  return opens ? 2 : 1;
}

void SetAudioDeviceProbeForTesting(std::function<bool()> probe) {
  std::lock_guard<std::mutex> guard(probe_lock);
  probe_for_testing = std::move(probe);
}

}  // namespace sonavel
