/*
 * Implements the silent and WAV-file capture and playback devices behind the four Open functions.
 * Each device keeps a running frame count and hands it to a Pace, which either defers to a given
 * AudioClock or sleeps until that frame is due in real time, counted from the first call. Capture
 * devices wait after filling the caller's buffer, while playback devices wait only once they are
 * more than their lead ahead. WAV capture decodes the whole file into memory when opened; WAV
 * playback writes a 44-byte header when opened and patches its two size fields after every write.
 */
#include "platform/audio_device.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Real time for devices that have no clock of their own, unless one is given: the frame a
// caller may reach now, counted from the first call.
class Pace {
 public:
  explicit Pace(int rate, AudioClock clock = {}) : rate_(rate), clock_(std::move(clock)) {}
  // Waits until `frame` (since the start) is due.
  void WaitFor(std::uint64_t frame) {
    // With a clock given, the clock alone decides when the frame is due, and no start time is ever
    // recorded.
    if (clock_) return clock_(frame);
    const Clock::time_point now = Clock::now();
    // The first call fixes the start, so every later frame number is measured from that moment.
    if (!started_) {
      started_ = true;
      start_ = now;
    }
    // A frame is due frame * 1000000 / rate microseconds after the start; for example, frame 4800
    // at rate 48000 is due 100000 µs (0.1 s) in.
    const auto due = start_ + std::chrono::microseconds(frame * 1000000 / static_cast<std::uint64_t>(rate_));
    if (due > now) std::this_thread::sleep_until(due);
  }

 private:
  const int rate_;
  const AudioClock clock_;
  bool started_ = false;
  Clock::time_point start_;
};

// WAV stores every integer little-endian, so these helpers write and read the low byte first.
void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
  // p[3] is widened to 32 bits before the shift, because a byte of 0x80 or more shifted left by 24
  // as an int would overflow.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

class NullCapture : public AudioCaptureDevice {
 public:
  NullCapture(int rate, int channels) : pace_(rate), channels_(channels) {}
  bool Read(std::int16_t* samples, std::size_t frames) override {
    // The position advances before the wait, so a Read returns once the end of the frames it hands
    // out is due: a first Read of 480 frames at 48000 returns after 10 ms.
    position_ += frames;
    pace_.WaitFor(position_);
    std::memset(samples, 0, frames * channels_ * sizeof(std::int16_t));
    return true;
  }
  const char* kind() const override { return "null"; }

 private:
  Pace pace_;
  const int channels_;
  std::uint64_t position_ = 0;
};

class NullPlayback : public AudioPlaybackDevice {
 public:
  NullPlayback(int rate, std::size_t lead) : pace_(rate), lead_(lead) {}
  bool Write(const std::int16_t*, std::size_t frames) override {
    written_ += frames;
    // Writes return at once until the total passes the lead; for example, with a lead of 960 and
    // 1440 frames written, the call waits for frame 480.
    if (written_ > lead_) pace_.WaitFor(written_ - lead_);
    return true;
  }
  const char* kind() const override { return "null"; }

 private:
  Pace pace_;
  const std::size_t lead_;
  std::uint64_t written_ = 0;
};

class WavCapture : public AudioCaptureDevice {
 public:
  WavCapture(std::vector<std::int16_t> samples, int rate, int channels, AudioClock clock)
      : samples_(std::move(samples)), pace_(rate, std::move(clock)), channels_(channels) {}
  bool Read(std::int16_t* out, std::size_t frames) override {
    const std::size_t wanted = frames * channels_;
    // This counts samples, not frames, and is zero once next_ reaches the end, so the whole buffer
    // becomes silence.
    const std::size_t have = next_ < samples_.size() ? std::min(wanted, samples_.size() - next_) : 0;
    if (have) std::memcpy(out, samples_.data() + next_, have * sizeof(std::int16_t));
    std::fill(out + have, out + wanted, std::int16_t{0});
    next_ += have;
    // The position advances by every requested frame, even past the end of the file, so silence is
    // paced like sound.
    position_ += frames;
    pace_.WaitFor(position_);
    return true;
  }
  const char* kind() const override { return "wav"; }

 private:
  const std::vector<std::int16_t> samples_;
  Pace pace_;
  const int channels_;
  std::size_t next_ = 0;
  std::uint64_t position_ = 0;
};

class WavPlayback : public AudioPlaybackDevice {
 public:
  WavPlayback(std::FILE* file, int channels, int rate, std::size_t lead, AudioClock clock)
      : file_(file), channels_(channels), pace_(rate, std::move(clock)), lead_(lead) {}
  // The device owns the file handed to it and closes it here.
  ~WavPlayback() override { std::fclose(file_); }
  bool Write(const std::int16_t* samples, std::size_t frames) override {
    const std::size_t count = frames * channels_;
    std::vector<std::uint8_t> bytes(count * 2);
    // Each sample goes through uint16 so a negative value keeps its two's-complement bits in the
    // little-endian bytes.
    for (std::size_t i = 0; i < count; ++i) PutU16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
    // The seek is needed because the previous Write left the file position at byte 44, just after
    // the patched data size.
    if (std::fseek(file_, 0, SEEK_END) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
      return false;
    data_bytes_ += bytes.size();
    std::uint8_t size[4];
    // The RIFF size at offset 4 counts the file minus its first 8 bytes; for example, 100 stereo
    // frames give 400 data bytes and a RIFF size of 436, while offset 40 holds the 400.
    PutU32(size, static_cast<std::uint32_t>(36 + data_bytes_));
    if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file_) != 4) return false;
    PutU32(size, static_cast<std::uint32_t>(data_bytes_));
    if (std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file_) != 4) return false;
    // Flushing after every write keeps the file on disk readable even if the process ends
    // abruptly.
    if (std::fflush(file_) != 0) return false;
    // written_ grows only after the bytes are safely out, so a failed Write is never paced.
    written_ += frames;
    if (written_ > lead_) pace_.WaitFor(written_ - lead_);
    return true;
  }
  const char* kind() const override { return "wav"; }

 private:
  std::FILE* file_;
  const int channels_;
  Pace pace_;
  const std::size_t lead_;
  std::uint64_t data_bytes_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace

std::unique_ptr<AudioCaptureDevice> OpenWavCapture(const std::string& path, int rate, int channels,
                                                   AudioClock clock) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  // The file must start with RIFF, and the form type at offset 8 must be WAVE.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0)
    return nullptr;
  bool format_ok = false;
  std::size_t at = 12;
  // Each chunk is a 4-byte id, a 4-byte little-endian size and a body; the loop stops when fewer
  // than 8 header bytes remain.
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = GetU32(&bytes[at + 4]);
    const std::size_t body = at + 8;
    // The size is clamped to the bytes actually present, so a cut-off data chunk still yields what
    // is there.
    const std::size_t body_size = std::min<std::size_t>(size, bytes.size() - body);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && body_size >= 16) {
      // The format is accepted only when it is PCM (tag 1) with the requested channels at +2, the
      // requested rate at +4 and 16 bits per sample at +14; a later fmt chunk overrides an earlier
      // one.
      format_ok = GetU16(&bytes[body]) == 1 && GetU16(&bytes[body + 2]) == channels &&
                  GetU32(&bytes[body + 4]) == static_cast<std::uint32_t>(rate) && GetU16(&bytes[body + 14]) == 16;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      // A data chunk seen before a matching fmt chunk refuses the file.
      if (!format_ok) return nullptr;
      // An odd trailing byte in the data is dropped by the division.
      std::vector<std::int16_t> samples(body_size / 2);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(GetU16(&bytes[body + 2 * i]));
      return std::make_unique<WavCapture>(std::move(samples), rate, channels, std::move(clock));
    }
    // Bodies are padded to an even length, so a chunk of size 5 is followed by the next one 6
    // bytes after its body starts.
    at = body + size + (size & 1);
  }
  return nullptr;
}

std::unique_ptr<AudioPlaybackDevice> OpenWavPlayback(const std::string& path, int rate, int channels,
                                                     std::size_t lead_frames, AudioClock clock) {
  // Mode w+b truncates the file and still allows the later seeks back into the header.
  std::FILE* file = std::fopen(path.c_str(), "w+b");
  if (!file) return nullptr;
  // The data size at offset 40 stays zero from this initializer until the first Write patches it.
  std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  PutU32(&header[4], 36);
  PutU32(&header[16], 16);
  PutU16(&header[20], 1);
  PutU16(&header[22], static_cast<std::uint16_t>(channels));
  PutU32(&header[24], static_cast<std::uint32_t>(rate));
  // The byte rate and block align derive from 16-bit samples: 48000 Hz stereo gives 192000 bytes
  // per second and 4 bytes per frame.
  PutU32(&header[28], static_cast<std::uint32_t>(rate * channels * 2));
  PutU16(&header[32], static_cast<std::uint16_t>(channels * 2));
  PutU16(&header[34], 16);
  std::memcpy(&header[36], "data", 4);
  // No device takes the file on failure, so it is closed here.
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header || std::fflush(file) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return std::make_unique<WavPlayback>(file, channels, rate, lead_frames, std::move(clock));
}

std::unique_ptr<AudioCaptureDevice> OpenNullCapture(int rate, int channels) {
  return std::make_unique<NullCapture>(rate, channels);
}

std::unique_ptr<AudioPlaybackDevice> OpenNullPlayback(int rate, int channels, std::size_t lead_frames) {
  (void)channels;
  return std::make_unique<NullPlayback>(rate, lead_frames);
}

}  // namespace platform
