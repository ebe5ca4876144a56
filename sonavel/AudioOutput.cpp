/*
 * Plays incoming speech. AddPacket routes each payload to a per-talker AudioOutputPlayer, created
 * on that talker's first packet, whose PutPacket files it in the player's own jitter buffer. The
 * output thread opens the device and then loops calling Mix. Mix asks every player through
 * NeedSamples for one block of decoded samples, drops players that report they have gone quiet,
 * sums the rest into interleaved stereo and writes the block. The mixer's lock_ is taken before
 * any player's lock, and the rate stays 0, refusing packets, until the thread has opened a device.
 */
#include "sonavel/AudioOutput.h"

#include <algorithm>
#include <cstring>

#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceLog.h"

namespace sonavel {

AudioOutputPlayer::AudioOutputPlayer(int device_rate, std::shared_ptr<TalkerRecord> talker,
                                     int jitter_margin_frames)
    : talker_(std::move(talker)),
      output_frame_(static_cast<std::size_t>((device_rate * kFrameSize + kCodecRate - 1) / kCodecRate)) {
  decoder_ = speex_decoder_init(&speex_wb_mode);
  int on = 1;
  speex_decoder_ctl(decoder_, SPEEX_SET_ENH, &on);
  // At the codec rate samples pass straight through with no resampler.
  if (device_rate != kCodecRate) {
    int error = 0;
    resampler_ = speex_resampler_init(1, kCodecRate, static_cast<spx_uint32_t>(device_rate), 3, &error);
  }
  jitter_ = jitter_buffer_init(kFrameSize);
  // The margin is counted in samples; a negative frame count counts as none.
  int margin = kFrameSize * std::max(0, jitter_margin_frames);
  jitter_buffer_ctl(jitter_, JITTER_BUFFER_SET_MARGIN, &margin);
  speex_bits_init(&bits_);
}

AudioOutputPlayer::~AudioOutputPlayer() {
  speex_bits_destroy(&bits_);
  jitter_buffer_destroy(jitter_);
  if (resampler_) speex_resampler_destroy(resampler_);
  speex_decoder_destroy(decoder_);
}

void AudioOutputPlayer::PutPacket(const std::uint8_t* payload, std::size_t length, std::uint32_t sequence) {
  if (length == 0) return;
  JitterBufferPacket packet{};
  packet.data = reinterpret_cast<char*>(const_cast<std::uint8_t*>(payload));
  packet.len = static_cast<spx_uint32_t>(length);
  // The high nibble holds frames minus one, so 0x30 means four frames; length 0 was turned away
  // above, so this byte exists.
  const std::uint32_t frames = (payload[0] >> 4) + 1u;
  // Jitter timestamps are in samples: sequence 10 gives timestamp 3200, and four frames span 1280.
  packet.timestamp = kFrameSize * sequence;
  packet.span = kFrameSize * frames;
  packet.sequence = static_cast<spx_uint16_t>(sequence);
  std::lock_guard<std::mutex> guard(lock_);
  jitter_buffer_put(jitter_, &packet);
}

bool AudioOutputPlayer::NeedSamples(std::size_t n) {
  // Samples handed out by the previous call are dropped first; resampled frames rarely line up
  // with n, so any surplus stays at the front for the next call.
  const std::size_t handed = std::min(last_request_, buffer_.size());
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(handed));
  last_request_ = n;
  float frame[kFrameSize];
  while (buffer_.size() < n) {
    // A packet's frames are decoded one per turn; a spent or unreadable stream takes the
    // next packet.
    bool decoded = bits_loaded_ && speex_bits_remaining(&bits_) >= 8 && speex_decode(decoder_, &bits_, frame) == 0;
    if (!decoded) {
      bits_loaded_ = false;
      char data[8192];
      JitterBufferPacket packet{};
      packet.data = data;
      packet.len = sizeof data;
      int status;
      {
        std::lock_guard<std::mutex> guard(lock_);
        spx_int32_t start = 0;
        status = jitter_buffer_get(jitter_, &packet, kFrameSize, &start);
      }
      // A fetched packet loads its bits and its first frame is decoded at once; a frame that fails
      // to decode plays as silence.
      if (status == JITTER_BUFFER_OK && packet.len > 0) {
        header_ = static_cast<std::uint8_t>(data[0]);
        speex_bits_read_from(&bits_, data + 1, static_cast<int>(packet.len) - 1);
        bits_loaded_ = true;
        if (speex_decode(decoder_, &bits_, frame) != 0) std::fill(frame, frame + kFrameSize, 0.0f);
        alive_ = true;
      } else if ((header_ & 1) != 0 || ++missing_ > 4) {
        std::fill(frame, frame + kFrameSize, 0.0f);
        alive_ = false;
      } else {
        speex_decode(decoder_, nullptr, frame);  // the codec conceals the gap
      }
      int activity = 0;
      speex_decoder_ctl(decoder_, SPEEX_GET_ACTIVITY, &activity);
      // The jitter buffer may change its delay only while the decoder reports activity below 30.
      if (activity < 30) {
        std::lock_guard<std::mutex> guard(lock_);
        jitter_buffer_update_delay(jitter_, &packet, nullptr);
      }
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      // One tick per frame produced advances the buffer's clock by one frame.
      jitter_buffer_tick(jitter_);
    }
    if (resampler_) {
      std::vector<float> out(output_frame_);
      spx_uint32_t in_len = kFrameSize, out_len = static_cast<spx_uint32_t>(out.size());
      // out_len goes in as the space available and comes back as the samples produced, and only
      // those are appended.
      speex_resampler_process_float(resampler_, 0, frame, &in_len, out.data(), &out_len);
      buffer_.insert(buffer_.end(), out.begin(), out.begin() + out_len);
    } else {
      buffer_.insert(buffer_.end(), frame, frame + kFrameSize);
    }
  }
  // Reports the state after the last frame; buffer_ holds at least n samples either way, silence
  // when the talker has gone quiet.
  return alive_;
}

AudioOutput::AudioOutput(VoiceSettings* settings, DeviceOpener open) : settings_(settings), open_(std::move(open)) {}

AudioOutput::~AudioOutput() {
  // start_lock_ keeps a Start out while the thread is waited for.
  std::lock_guard<std::mutex> guard(start_lock_);
  running_.store(false);
  Wait();
}

void AudioOutput::Start() {
  std::lock_guard<std::mutex> guard(start_lock_);
  running_.store(false);  // a stopping thread ends first, so this start is never lost
  Wait();
  running_.store(true);
  if (JThread::Start() != 0) running_.store(false);
}

void AudioOutput::Stop() { running_.store(false); }

void AudioOutput::SetDevice(int rate) {
  std::lock_guard<std::mutex> guard(lock_);
  sample_rate_ = rate;
  channels_ = kChannels;
}

void AudioOutput::SetChannelGain(int channel, float gain) {
  if (channel < 0 || channel >= kChannels) return;
  std::lock_guard<std::mutex> guard(lock_);
  gain_[channel] = gain;
}

std::size_t AudioOutput::player_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return players_.size();
}

void AudioOutput::AddPacket(const std::shared_ptr<TalkerRecord>& talker, const std::uint8_t* payload,
                            std::size_t length, std::uint32_t sequence) {
  if (!talker || !payload || length == 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (sample_rate_ == 0 || channels_ == 0) return;  // no device yet: nothing would play it
  // operator[] makes an empty slot for a new talker; its player is built with the rate and jitter
  // margin current at that talker's first packet.
  std::unique_ptr<AudioOutputPlayer>& player = players_[talker];
  if (!player) player = std::make_unique<AudioOutputPlayer>(sample_rate_, talker, settings_->Get().jitter_margin);
  // The player's lock is taken inside the mixer lock, in the required order.
  player->PutPacket(payload, length, sequence);
}

void AudioOutput::RemovePlayer(const TalkerRecord* talker) {
  // Declared before the guard, gone is destroyed after the lock is released, so the player's codec
  // teardown runs outside the mixer lock.
  std::unique_ptr<AudioOutputPlayer> gone;
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = players_.begin(); it != players_.end(); ++it) {
    if (it->first.get() == talker) {
      gone = std::move(it->second);
      players_.erase(it);
      break;
    }
  }
}

bool AudioOutput::Mix(std::int16_t* out, std::size_t n) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<AudioOutputPlayer*> live;
  for (auto it = players_.begin(); it != players_.end();) {
    // Each player decodes under the mixer lock; one reporting false is erased here and its last
    // block is not mixed.
    if (it->second->NeedSamples(n)) {
      live.push_back(it->second.get());
      ++it;
    } else {
      it = players_.erase(it);  // the record stays with the task; its next packet makes a new player
    }
  }
  if (live.empty()) return false;
  // Without a device the mix still uses two channels.
  const int channels = channels_ ? channels_ : kChannels;
  mix_.assign(n * channels, 0.0f);
  constexpr float kScale = 1.0f / 32768.0f;
  for (AudioOutputPlayer* player : live) {
    const float* samples = player->samples();
    for (std::size_t i = 0; i < n; ++i) {
      // Each mono sample is scaled to ±1 and added to every channel with that channel's gain.
      for (int c = 0; c < channels; ++c) mix_[i * channels + c] += samples[i] * kScale * gain_[c];
    }
  }
  for (std::size_t i = 0; i < mix_.size(); ++i) {
    // Sums are clipped to ±1 before scaling back; +1 would become 32768, so the second clamp caps
    // it at 32767. Two talkers at 20000 sum to about 1.22 and come out as 32767.
    const float limited = std::clamp(mix_[i], -1.0f, 1.0f) * 32768.0f;
    out[i] = static_cast<std::int16_t>(std::clamp(limited, -32768.0f, 32767.0f));
  }
  return true;
}

void* AudioOutput::Thread() {
  // Output delay in frames, kept to 0..48; the device is asked for that many frames of lead plus
  // one, so delay 2 gives 960 frames, 60 ms at 16 kHz.
  const int delay = std::clamp(settings_->Get().output_delay, 0, 48);
  const std::size_t frame = AudioOutputPlayer::kFrameSize;
  std::unique_ptr<platform::AudioPlaybackDevice> device =
      open_ ? open_(AudioOutputPlayer::kCodecRate, kChannels, (delay + 1) * frame) : nullptr;
  // The rate is set only on success, so AddPacket keeps refusing packets when no device opened.
  if (device) SetDevice(AudioOutputPlayer::kCodecRate);
  ThreadStarted();
  if (!device) {
    SONAVEL_LOG(kLogError, "Opening chosen DirectSound Output failed. No audio will be heard.");
    return nullptr;
  }
  SONAVEL_LOG(kLogInfo, "DXAudioOutputPlayer: New %dHz output buffer of %ld bytes (%s)",
              AudioOutputPlayer::kCodecRate, static_cast<long>(50 * frame * kChannels * 2), device->kind());
  std::vector<std::int16_t> block(frame * kChannels);
  while (running_.load()) {
    // With nobody talking a silent block is written, keeping the device fed at its own pace.
    if (!Mix(block.data(), frame)) std::fill(block.begin(), block.end(), std::int16_t{0});
    if (!device->Write(block.data(), frame)) {
      SONAVEL_LOG(kLogError, "Lost DirectSound output device.");
      break;
    }
  }
  return nullptr;
}

}  // namespace sonavel
