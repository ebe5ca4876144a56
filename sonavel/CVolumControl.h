// Volume and mute of one line of the sound system's mixer: the speaker (playback) or the
// microphone (capture). Without such a line every call answers 0 and changes nothing.
#pragma once

#include <memory>
#include <string>

namespace sonavel {

class VolumeControl {
 public:
  enum Which { kMicrophone = 0, kSpeaker = 1 };
  virtual ~VolumeControl() = default;
  // 1 found and ready, 0 not found.
  virtual int open(int which) = 0;
  // percent is clamped to 0..100: 1 done, 0 failed or not open.
  virtual int setVolume(int percent) = 0;
  virtual int setMute(int mute) = 0;
};

// Over ALSA's simple mixer of the "default" card.
class CVolumControl : public VolumeControl {
 public:
  CVolumControl();
  ~CVolumControl() override;
  CVolumControl(const CVolumControl&) = delete;
  CVolumControl& operator=(const CVolumControl&) = delete;

  int open(int which) override;
  int setVolume(int percent) override;
  int setMute(int mute) override;

  // The mixer value for a percentage: trunc(percent x step) + minimum, the step being
  // (maximum - minimum) / 100 in whole units.
  static long MixerValue(int percent, long minimum, long maximum);

 private:
  void Close();

  struct State;
  std::unique_ptr<State> state_;
};

std::unique_ptr<VolumeControl> MakeSystemVolumeControl();

}  // namespace sonavel
