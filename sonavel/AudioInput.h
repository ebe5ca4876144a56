// Capture and encoding: every 20 ms frame from the microphone is measured, cleaned by
// the preprocessor, passed through the speech gate and, while the user talks, encoded
// with the wideband codec into speech datagrams of a few frames each.
#pragma once

#include <speex/speex.h>
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/audio_device.h"
#include "sonavel/JThread.h"
#include "sonavel/VoiceSeams.h"

namespace sonavel {

class VoiceSettings;

// Start, Stop and the destructor come from the owner's threads (pipe or network);
// EncodeFrame runs on the capture thread, or on a test's thread when no thread runs.
class AudioInput : public jthread::JThread, public VoiceCapture {
 public:
  static constexpr int kFrameSize = 320;  // 20 ms at 16 kHz
  static constexpr int kSampleRate = 16000;
  static constexpr std::size_t kMaxPacketBytes = 8191;

  // The datagram road (AsyncNetIO::SendDatagram in the program); 0 sent.
  using SendFunction = std::function<int(const std::uint8_t* bytes, std::size_t length)>;
  using DeviceOpener = std::function<std::unique_ptr<platform::AudioCaptureDevice>()>;

  // settings is borrowed and outlives this object.
  AudioInput(VoiceSettings* settings, SendFunction send, DeviceOpener open);
  ~AudioInput() override;

  // Starts the capture thread (after the previous one, if any, has ended).
  void Start() override;
  // Clears the running flag; the thread ends after its current frame.
  void Stop() override;

  // One frame of kFrameSize samples. Tests call it with running set by SetRunning.
  void EncodeFrame(const std::int16_t* frame);
  void SetRunningForTesting(bool running) { running_.store(running); }

  std::uint32_t frame_counter() const { return frame_counter_.load(); }
  float speech_probability() const { return speech_probability_.load(); }
  bool talking() const { return talking_.load(); }

 protected:
  void* Thread() override;

 private:
  void ResetLocked();
  void FlushCheckLocked(bool spurt_ended);

  VoiceSettings* settings_;
  const SendFunction send_;
  const DeviceOpener open_;
  std::mutex start_lock_;  // one Start or destructor at a time
  std::atomic<bool> running_{false};
  std::atomic<std::uint32_t> frame_counter_{0};
  std::atomic<float> speech_probability_{0};
  std::atomic<bool> talking_{false};

  std::mutex lock_;  // over everything below
  void* encoder_ = nullptr;
  SpeexBits bits_;
  int frames_in_packet_ = 0;
  SpeexPreprocessState* preprocess_ = nullptr;
  SpeexEchoState* echo_ = nullptr;
  const bool echo_cancel_ = false;  // the setting is only stored: no far-end signal is fed
  bool reset_ = true;
  std::int16_t mic_[kFrameSize] = {};
  std::int16_t speaker_[kFrameSize] = {};
  std::int16_t cancelled_[kFrameSize] = {};
  float mic_db_ = -96, speaker_db_ = 0, processed_db_ = -96;
  int peak_ = 1;
  int bitrate_ = 0;
  int below_threshold_ = 0;
  int silent_frames_ = 0;
};

}  // namespace sonavel
