// Playback: one jitter buffer and decoder per talker, mixed in float and written to the
// output device 20 ms at a time.
#pragma once

#include <speex/speex.h>
#include <speex/speex_jitter.h>
#include <speex/speex_resampler.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_device.h"
#include "sonavel/JThread.h"
#include "sonavel/VoiceSeams.h"

namespace sonavel {

class VoiceSettings;

// One talker's packets, decoded on demand. PutPacket comes on the network thread,
// NeedSamples on the output thread; the player's lock guards the jitter buffer between.
class AudioOutputPlayer {
 public:
  static constexpr int kFrameSize = 320;
  static constexpr int kCodecRate = 16000;

  AudioOutputPlayer(int device_rate, std::shared_ptr<TalkerRecord> talker, int jitter_margin_frames);
  virtual ~AudioOutputPlayer();
  AudioOutputPlayer(const AudioOutputPlayer&) = delete;
  AudioOutputPlayer& operator=(const AudioOutputPlayer&) = delete;

  void PutPacket(const std::uint8_t* payload, std::size_t length, std::uint32_t sequence);
  // At least n samples at the device rate ready in samples(); false once the talker has
  // gone quiet for good (end bit, or the fifth missing frame of its life).
  virtual bool NeedSamples(std::size_t n);
  const float* samples() const { return buffer_.data(); }
  bool has_resampler() const { return resampler_ != nullptr; }

 private:
  std::mutex lock_;  // over jitter_
  const std::shared_ptr<TalkerRecord> talker_;  // kept while the player plays
  void* decoder_ = nullptr;
  SpeexResamplerState* resampler_ = nullptr;
  const std::size_t output_frame_;
  JitterBuffer* jitter_ = nullptr;
  SpeexBits bits_;
  bool bits_loaded_ = false;
  std::uint8_t header_ = 0;
  std::vector<float> buffer_;
  std::size_t last_request_ = 0;
  int missing_ = 0;
  bool alive_ = true;
};

// The mixer and its output thread. AddPacket and RemovePlayer come on the network
// thread; Start, Stop and the destructor on the owner's.
class AudioOutput : public jthread::JThread, public VoicePlayback {
 public:
  static constexpr int kChannels = 2;
  using DeviceOpener =
      std::function<std::unique_ptr<platform::AudioPlaybackDevice>(int rate, int channels, std::size_t lead_frames)>;

  AudioOutput(VoiceSettings* settings, DeviceOpener open);
  ~AudioOutput() override;

  void Start() override;
  void Stop() override;
  void AddPacket(const std::shared_ptr<TalkerRecord>& talker, const std::uint8_t* payload, std::size_t length,
                 std::uint32_t sequence) override;
  void RemovePlayer(const TalkerRecord* talker) override;

  // Mixes n samples per channel of every player into out (interleaved, 16-bit); false
  // when no player was alive (out is then left as it was).
  bool Mix(std::int16_t* out, std::size_t n);
  // Tests drive the mixer without a thread: the device format as the thread sets it.
  void SetDeviceForTesting(int rate) { SetDevice(rate); }
  void SetChannelGain(int channel, float gain);
  std::size_t player_count();

 protected:
  void* Thread() override;

 private:
  void SetDevice(int rate);

  VoiceSettings* settings_;
  const DeviceOpener open_;
  std::mutex start_lock_;
  std::atomic<bool> running_{false};

  std::mutex lock_;  // over everything below; taken before any player's lock
  std::map<std::shared_ptr<TalkerRecord>, std::unique_ptr<AudioOutputPlayer>> players_;
  int sample_rate_ = 0;  // 0 until the device is set up
  int channels_ = 0;
  float gain_[kChannels] = {1.0f, 1.0f};
  std::vector<float> mix_;
};

}  // namespace sonavel
