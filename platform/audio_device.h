// Sound in and out for the voice client: the device interfaces, a silent null device for
// where no device opens, and WAV file devices, so a test can give a program its own sound.
// The sound system's own devices (ALSA) belong to the voice client alone and live there,
// so no other program loads the sound library. Samples are 16-bit, interleaved by channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Returns once `frame` (counted from the device's first call) is due. The file devices
// have no clock of their own and take real time unless given one: a test that turns its
// own clock decides when each frame is due, however slowly its threads are scheduled.
using AudioClock = std::function<void(std::uint64_t frame)>;

// The file devices. Capture reads 16-bit PCM WAV (its rate and channel count
// must match, else null); after the file's end it gives silence. Playback writes a
// 16-bit PCM WAV whose header is kept current after every write, so a process that ends
// abruptly leaves a readable file. Null when the file can't be opened.
std::unique_ptr<AudioCaptureDevice> OpenWavCapture(const std::string& path, int rate, int channels,
                                                   AudioClock clock = {});
std::unique_ptr<AudioPlaybackDevice> OpenWavPlayback(const std::string& path, int rate, int channels,
                                                     std::size_t lead_frames, AudioClock clock = {});
std::unique_ptr<AudioCaptureDevice> OpenNullCapture(int rate, int channels);
std::unique_ptr<AudioPlaybackDevice> OpenNullPlayback(int rate, int channels, std::size_t lead_frames);

}  // namespace platform
