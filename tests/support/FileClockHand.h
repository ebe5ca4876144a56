// The test's side of a voice client's file clock (ORVANE_AUDIO_IN_CLOCK /
// ORVANE_AUDIO_OUT_CLOCK): it lets the device in another process through up to a frame
// and sees the device come back for the next one, so a call between real processes goes
// frame by frame however slowly they are scheduled. StepCall steps a call on any two
// such hands, a test's own in-process clocks too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace test_support {

// The test's hand on one file device's clock (platform::AudioClock), in this process or
// in another.
class ClockHand {
 public:
  virtual ~ClockHand() = default;
  // The device may go on up to this frame.
  virtual void Let(std::uint64_t frame) = 0;
  // Until the device waits for this frame, having done all it does before it.
  virtual bool WaitForAsk(std::uint64_t frame) = 0;
};

class FileClockHand : public ClockHand {
 public:
  // The device waits at frame 0 until the first Let; a device left waiting ends with its
  // process, which does not wait for it.
  explicit FileClockHand(std::string path);

  const std::string& path() const { return path_; }
  void Let(std::uint64_t frame) override;
  bool WaitForAsk(std::uint64_t frame) override;

 private:
  const std::string path_;
};

// A caller's take of `frames` frames (of `frame_size` samples) through the server to the
// callee's speaker, one frame at a time: the caller's capture encodes and sends frame n,
// `delivered` sees it read by the callee's network thread, and the callee's playback then
// mixes frame n - lag. The lag leaves that thread `lag` steps to hand what it read to
// its jitter buffer. False as soon as a device does not come back for its next frame, or
// `delivered` is false.
bool StepCall(ClockHand& capture, ClockHand& playback, const std::function<bool()>& delivered, std::uint64_t frames,
              std::uint64_t frame_size, std::uint64_t lag);

}  // namespace test_support
