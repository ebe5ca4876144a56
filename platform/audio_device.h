// Sound in and out for the voice client: ALSA where a device opens, a silent null device
// where none does, and WAV files when ORVANE_AUDIO_IN / ORVANE_AUDIO_OUT name them, so a
// test can give a program its own sound. Samples are 16-bit, interleaved by channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// One owner thread calls Read; the device paces it to real time, one call per period.
class AudioCaptureDevice {
 public:
  virtual ~AudioCaptureDevice() = default;
  // Fills frames x channels samples, waiting until they are due; false: the device failed.
  virtual bool Read(std::int16_t* samples, std::size_t frames) = 0;
  virtual const char* kind() const = 0;
};

class AudioPlaybackDevice {
 public:
  virtual ~AudioPlaybackDevice() = default;
  // Queues frames x channels samples, waiting while the device is more than its lead
  // ahead of real time; false: the device failed.
  virtual bool Write(const std::int16_t* samples, std::size_t frames) = 0;
  virtual const char* kind() const = 0;
};

// Environment file first, then ALSA's "default", then the null device. Never null.
std::unique_ptr<AudioCaptureDevice> OpenAudioCapture(int rate, int channels);
// lead_frames: how far ahead of real time a writer may run.
std::unique_ptr<AudioPlaybackDevice> OpenAudioPlayback(int rate, int channels, std::size_t lead_frames);

// The file devices themselves. Capture reads 16-bit PCM WAV (its rate and channel count
// must match, else null); after the file's end it gives silence. Playback writes a
// 16-bit PCM WAV whose header is kept current after every write, so a process that ends
// abruptly leaves a readable file. Null when the file can't be opened.
std::unique_ptr<AudioCaptureDevice> OpenWavCapture(const std::string& path, int rate, int channels);
std::unique_ptr<AudioPlaybackDevice> OpenWavPlayback(const std::string& path, int rate, int channels,
                                                     std::size_t lead_frames);
std::unique_ptr<AudioCaptureDevice> OpenNullCapture(int rate, int channels);
std::unique_ptr<AudioPlaybackDevice> OpenNullPlayback(int rate, int channels, std::size_t lead_frames);

}  // namespace platform
