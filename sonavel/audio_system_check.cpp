#include "sonavel/audio_system_check.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace sonavel {
namespace {

std::mutex probe_lock;
std::function<bool()> probe_for_testing;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

bool PlaybackDeviceOpens() {
  snd_lib_error_set_handler(QuietAlsa);  // a machine without sound is normal: no stderr noise
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0) return false;
  snd_pcm_close(pcm);
  return true;
}

}  // namespace

int AudioSystemCheck() {
  std::function<bool()> probe;
  {
    std::lock_guard<std::mutex> guard(probe_lock);
    probe = probe_for_testing;
  }
  const bool opens = probe ? probe() : PlaybackDeviceOpens();
  return opens ? 2 : 1;
}

void SetAudioDeviceProbeForTesting(std::function<bool()> probe) {
  std::lock_guard<std::mutex> guard(probe_lock);
  probe_for_testing = std::move(probe);
}

}  // namespace sonavel
