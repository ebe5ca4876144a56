// The voice client's sound devices over ALSA: its device hints, and capture and
// playback on a device opened by name.
#include <alsa/asoundlib.h>

#include <cstdlib>

#include "sonavel/SoundSystem.h"

namespace sonavel {
namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* OpenAlsa(const std::string& name, snd_pcm_stream_t stream, int rate, int channels, unsigned latency_us) {
  SilenceAlsaErrors();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name.c_str(), stream, 0) != 0) return nullptr;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                         static_cast<unsigned>(rate), 1, latency_us) != 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

// A failed transfer is given one recovery (an overrun or underrun is routine); a second
// failure in a row is the device gone.
template <class Transfer>
bool AlsaTransfer(snd_pcm_t* pcm, std::size_t frames, Transfer transfer) {
  std::size_t done = 0;
  while (done < frames) {
    snd_pcm_sframes_t n = transfer(done, frames - done);
    if (n < 0) {
      if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
      n = transfer(done, frames - done);
      if (n < 0) return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class AlsaCapture : public platform::AudioCaptureDevice {
 public:
  AlsaCapture(snd_pcm_t* pcm, int channels) : pcm_(pcm), channels_(channels) {}
  ~AlsaCapture() override { snd_pcm_close(pcm_); }
  bool Read(std::int16_t* samples, std::size_t frames) override {
    return AlsaTransfer(pcm_, frames, [&](std::size_t done, std::size_t left) {
      return snd_pcm_readi(pcm_, samples + done * channels_, left);
    });
  }
  const char* kind() const override { return "alsa"; }

 private:
  snd_pcm_t* pcm_;
  const int channels_;
};

class AlsaPlayback : public platform::AudioPlaybackDevice {
 public:
  AlsaPlayback(snd_pcm_t* pcm, int channels) : pcm_(pcm), channels_(channels) {}
  ~AlsaPlayback() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }
  bool Write(const std::int16_t* samples, std::size_t frames) override {
    return AlsaTransfer(pcm_, frames, [&](std::size_t done, std::size_t left) {
      return snd_pcm_writei(pcm_, samples + done * channels_, left);
    });
  }
  const char* kind() const override { return "alsa"; }

 private:
  snd_pcm_t* pcm_;
  const int channels_;
};

// A hint's text, freed with the hint list's own allocator.
std::string HintText(const void* hint, const char* id) {
  char* text = snd_device_name_get_hint(hint, id);
  if (text == nullptr) return {};
  std::string value(text);
  std::free(text);
  return value;
}

// ALSA writes a description on two lines (card, then device): one line is shown.
std::string OneLine(std::string text) {
  for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, ", ");
  return text;
}

class AlsaSystem : public SoundSystem {
 public:
  std::vector<SoundDeviceHint> ListDevices(SoundDirection direction) override {
    SilenceAlsaErrors();
    std::vector<SoundDeviceHint> devices;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) != 0 || hints == nullptr) return devices;
    // A hint without a direction serves both.
    const char* const wanted = direction == SoundDirection::kCapture ? "Input" : "Output";
    for (void** hint = hints; *hint != nullptr; ++hint) {
      const std::string name = HintText(*hint, "NAME");
      const std::string io = HintText(*hint, "IOID");
      if (name.empty() || (!io.empty() && io != wanted)) continue;
      std::string description = OneLine(HintText(*hint, "DESC"));
      devices.push_back({name, description.empty() ? name : std::move(description)});
    }
    snd_device_name_free_hint(hints);
    return devices;
  }

  std::unique_ptr<platform::AudioCaptureDevice> OpenCapture(const std::string& name, int rate, int channels) override {
    snd_pcm_t* pcm = OpenAlsa(name, SND_PCM_STREAM_CAPTURE, rate, channels, 100000);
    if (pcm == nullptr) return nullptr;
    return std::make_unique<AlsaCapture>(pcm, channels);
  }

  std::unique_ptr<platform::AudioPlaybackDevice> OpenPlayback(const std::string& name, int rate, int channels,
                                                              std::size_t lead_frames) override {
    const unsigned latency_us = static_cast<unsigned>(lead_frames * 1000000 / static_cast<std::size_t>(rate));
    snd_pcm_t* pcm = OpenAlsa(name, SND_PCM_STREAM_PLAYBACK, rate, channels, latency_us);
    if (pcm == nullptr) return nullptr;
    return std::make_unique<AlsaPlayback>(pcm, channels);
  }
};

}  // namespace

void SilenceAlsaErrors() {
  snd_lib_error_set_handler(QuietAlsa);  // a machine without sound is normal: no stderr noise
}

bool AlsaDefaultPlaybackOpens() {
  SilenceAlsaErrors();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, kDefaultSoundDevice, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0) return false;
  snd_pcm_close(pcm);
  return true;
}

SoundSystem& AlsaSoundSystem() {
  static AlsaSystem* system = new AlsaSystem();  // capture and output threads may use it during exit
  return *system;
}

}  // namespace sonavel
