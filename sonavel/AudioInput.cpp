/*
 * Turns microphone frames into speech datagrams. The capture thread reads 320-sample frames from
 * the device its opener returns and hands each to EncodeFrame. EncodeFrame measures levels, runs
 * the preprocessor and decides by a hysteresis gate whether the user is talking; while so, it
 * feeds the wideband encoder. Encoded frames pile up in one bit stream until FlushCheckLocked
 * writes them out as a single datagram through the send function. The preprocessor is rebuilt
 * under lock_ on the first frame after a reset, and start_lock_ keeps Start and the destructor
 * from overlapping.
 */
#include "sonavel/AudioInput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sonavel/AudioProtocol.h"
#include "sonavel/SettingsBlock.h"
#include "sonavel/VoiceLog.h"

namespace sonavel {
namespace {

// Level in dBFS of a frame's RMS. The sum starts at 1 so a silent frame still has a positive
// logarithm: 320 zeros give sqrt(1/320)/32768, about 1.7e-6 or -115 dB, which the floor lifts to
// -96.
float LevelDb(const std::int16_t* frame, int count) {
  double sum = 1.0;
  for (int i = 0; i < count; ++i) sum += static_cast<double>(frame[i]) * frame[i];
  const double db = 20.0 * std::log10(std::sqrt(sum / count) / 32768.0);
  return static_cast<float>(std::max(db, -96.0));
}

}  // namespace

AudioInput::AudioInput(VoiceSettings* settings, SendFunction send, DeviceOpener open)
    : settings_(settings), send_(std::move(send)), open_(std::move(open)) {
  speex_bits_init(&bits_);  // grows as needed; the packet limit below bounds what is sent
  encoder_ = speex_encoder_init(&speex_wb_mode);
  int frame_size = 0;
  speex_encoder_ctl(encoder_, SPEEX_GET_FRAME_SIZE, &frame_size);
  int on = 1, off = 0;
  speex_encoder_ctl(encoder_, SPEEX_SET_VBR, &on);
  speex_encoder_ctl(encoder_, SPEEX_SET_VAD, &off);
  speex_encoder_ctl(encoder_, SPEEX_SET_DTX, &off);
  // Quality is read from the settings only here, at construction; this encoder does not see later
  // changes.
  float quality = static_cast<float>(settings_->Get().quality);
  speex_encoder_ctl(encoder_, SPEEX_SET_VBR_QUALITY, &quality);
  int rate = 0;
  // The bitrate the chosen quality yields becomes the VBR ceiling, so variable rate never exceeds
  // it.
  speex_encoder_ctl(encoder_, SPEEX_GET_BITRATE, &rate);
  speex_encoder_ctl(encoder_, SPEEX_SET_VBR_MAX_BITRATE, &rate);
  int complexity = 5;
  speex_encoder_ctl(encoder_, SPEEX_SET_COMPLEXITY, &complexity);
}

AudioInput::~AudioInput() {
  {
    // Holding start_lock_ keeps a concurrent Start from launching a thread while this waits; the
    // thread must end before the codec states it uses are destroyed below.
    std::lock_guard<std::mutex> guard(start_lock_);
    running_.store(false);
    Wait();
  }
  if (preprocess_) speex_preprocess_state_destroy(preprocess_);
  if (echo_) speex_echo_state_destroy(echo_);
  speex_encoder_destroy(encoder_);
  speex_bits_destroy(&bits_);
}

void AudioInput::Start() {
  std::lock_guard<std::mutex> guard(start_lock_);
  // A thread told to stop may still be finishing its frame: let it end, so this start
  // is never lost to its exit.
  running_.store(false);
  Wait();
  running_.store(true);
  // A nonzero return means no thread was made, so the flag is cleared to match.
  if (JThread::Start() != 0) running_.store(false);
}

void AudioInput::Stop() { running_.store(false); }

void* AudioInput::Thread() {
  // The device is opened on the capture thread itself, before ThreadStarted releases the starter;
  // a missing opener or a failed open ends the thread with running_ cleared.
  std::unique_ptr<platform::AudioCaptureDevice> device = open_ ? open_() : nullptr;
  ThreadStarted();
  if (!device) {
    SONAVEL_LOG(kLogError, "capture: no input device");
    running_.store(false);
    return nullptr;
  }
  SONAVEL_LOG(kLogInfo, "capture: %s device", device->kind());
  std::int16_t frame[kFrameSize];
  while (running_.load()) {
    // A failed read ends capture; only another Start reopens the device.
    if (!device->Read(frame, kFrameSize)) {
      SONAVEL_LOG(kLogError, "capture: lost the input device");
      running_.store(false);
      break;
    }
    EncodeFrame(frame);
  }
  return nullptr;
}

// Rebuilds the preprocessor from the current settings; EncodeFrame calls it with lock_ held
// whenever reset_ is set, which includes the very first frame.
void AudioInput::ResetLocked() {
  const SettingsBlock settings = settings_->Get();
  if (preprocess_) speex_preprocess_state_destroy(preprocess_);
  preprocess_ = speex_preprocess_state_init(kFrameSize, kSampleRate);
  int on = 1;
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_VAD, &on);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC, &on);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DEREVERB, &on);
  int target = 30000;
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC_TARGET, &target);
  const int min_loudness = std::max(1, settings.min_loudness);
  // Maximum AGC gain is the dB needed to lift min_loudness to the 30000 target: min_loudness 1000
  // gives floor(20·log10 30) = 29 dB; the clamp to at least 1 keeps the logarithm finite.
  int max_gain = static_cast<int>(std::floor(20.0 * std::log10(30000.0 / min_loudness)));
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &max_gain);
  int decrement = -60;
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC_DECREMENT, &decrement);
  // Suppression is applied as negative dB whatever sign the setting holds.
  int suppress = -std::abs(settings.noise_suppression);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
  if (echo_) {
    speex_echo_state_destroy(echo_);
    echo_ = nullptr;
  }
  if (echo_cancel_) {
    echo_ = speex_echo_state_init(kFrameSize, 10 * kFrameSize);
    int rate = kSampleRate;
    speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
  }
  // Dropping any half-filled packet keeps output of the new preprocessor from joining frames
  // encoded before it.
  speex_bits_reset(&bits_);
  frames_in_packet_ = 0;
  reset_ = false;
}

void AudioInput::EncodeFrame(const std::int16_t* frame) {
  // The counter advances on every frame offered, talking or not, so a packet's sequence follows
  // frame time rather than packets sent.
  frame_counter_.fetch_add(1);
  // Stop may clear running_ between reads; such a frame is counted but not processed.
  if (!running_.load()) return;
  std::lock_guard<std::mutex> guard(lock_);
  std::copy(frame, frame + kFrameSize, mic_);
  mic_db_ = LevelDb(mic_, kFrameSize);
  peak_ = 1;
  for (std::int16_t s : mic_) peak_ = std::max(peak_, std::abs(static_cast<int>(s)));
  speaker_db_ = echo_cancel_ ? LevelDb(speaker_, kFrameSize) : 0;
  if (reset_) ResetLocked();

  std::int16_t* processed = mic_;
  if (echo_) {
    speex_echo_cancellation(echo_, mic_, speaker_, cancelled_);
    processed = cancelled_;
  }
  speex_preprocess_run(preprocess_, processed);
  processed_db_ = LevelDb(processed, kFrameSize);
  int probability = 0;
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_GET_PROB, &probability);
  speech_probability_.store(static_cast<float>(probability) / 100.0f);

  const SettingsBlock settings = settings_->Get();
  // In mode 1 the gate is the preprocessor's speech probability; otherwise the level maps -96..0
  // dB onto 0..1, so -48 dB gives 0.5.
  const float gate = settings.vad_mode == 1 ? speech_probability_.load() : mic_db_ / 96.0f + 1.0f;
  const bool was_talking = talking_.load();
  bool talking = false;
  // Talking starts above vad_start and, once started, lasts while the gate stays above
  // vad_continue.
  if (gate > settings.vad_start || (was_talking && gate > settings.vad_continue)) {
    talking = true;
    below_threshold_ = 0;
    silent_frames_ = 0;
  } else if (++below_threshold_ < settings.voice_hold) {
    talking = was_talking;
  } else {
    // Numbering restarts after a long silence, so the next spurt begins at 1.
    if (++silent_frames_ > 200) frame_counter_.store(0);
  }
  talking_.store(talking);
  // Nothing is encoded while silent; the frame on which talking ends still goes through.
  if (!talking && !was_talking) {
    bitrate_ = 0;
    return;
  }
  float samples[kFrameSize];
  // The frame on which talking ends is encoded as silence and flushed with the end flag, so
  // receivers see each spurt close.
  for (int i = 0; i < kFrameSize; ++i) samples[i] = talking ? processed[i] : 0.0f;
  speex_encode(encoder_, samples, &bits_);
  ++frames_in_packet_;
  speex_encoder_ctl(encoder_, SPEEX_GET_BITRATE, &bitrate_);
  FlushCheckLocked(!talking);
}

void AudioInput::FlushCheckLocked(bool spurt_ended) {
  // The 1..16 range keeps frames minus one within the four high bits of the header byte.
  const int per_packet = std::max(1, std::min(settings_->Get().frames_per_packet, 16));
  if (!spurt_ended && frames_in_packet_ < per_packet) return;
  const int bytes = speex_bits_nbytes(&bits_);  // whole bytes, the last one padded
  // An oversized stream is logged and dropped; bits_ is still reset below so the next packet
  // starts clean.
  if (bytes > static_cast<int>(kMaxPacketBytes)) {
    SONAVEL_LOG(kLogError, "flushCheck: len[%d]", bytes);
  } else {
    std::uint8_t payload[kMaxPacketBytes + 1];
    // Frame count minus one goes in the high nibble and the end flag in bit 0: four frames ending
    // a spurt give 0x31.
    payload[0] = static_cast<std::uint8_t>(((frames_in_packet_ - 1) << 4) | (spurt_ended ? 1 : 0));
    const int written = speex_bits_write(&bits_, reinterpret_cast<char*>(payload + 1), bytes);
    SpeechPacket packet;
    packet.user = settings_->speaking_id();
    // The sequence is the counter value of the packet's last frame.
    packet.sequence = frame_counter_.load();
    packet.payload = payload;
    packet.payload_length = static_cast<std::uint16_t>(written + 1);
    std::uint8_t datagram[kSpeechHeadSize + kMaxPacketBytes + 1];
    std::size_t length = 0;
    if (EncodeSpeechPacket(packet, datagram, sizeof datagram, &length) == 0 && send_) send_(datagram, length);
  }
  speex_bits_reset(&bits_);
  frames_in_packet_ = 0;
}

}  // namespace sonavel
