#include "tests/support/FileClockHand.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/support/WaitUntil.h"

namespace test_support {

FileClockHand::FileClockHand(std::string path) : path_(std::move(path)) { Let(0); }

void FileClockHand::Let(std::uint64_t frame) {
  // Whole or not at all: the device reads the file while it is replaced.
  std::ofstream(path_ + ".new") << frame;
  std::filesystem::rename(path_ + ".new", path_);
}

bool FileClockHand::WaitForAsk(std::uint64_t frame) {
  return WaitUntil(
      [&] {
        std::uint64_t asked = 0;
        return std::ifstream(path_ + ".asked") >> asked && asked >= frame;
      },
      PollStep());
}

bool StepCall(ClockHand& capture, ClockHand& playback, const std::function<bool()>& delivered, std::uint64_t frames,
              std::uint64_t frame_size, std::uint64_t lag) {
  // Both devices are open and wait for their first frame (playback has written its lead).
  if (!capture.WaitForAsk(frame_size) || !playback.WaitForAsk(frame_size)) return false;
  for (std::uint64_t n = 1; n <= frames + lag; ++n) {
    if (n <= frames) {
      capture.Let(n * frame_size);
      if (!capture.WaitForAsk((n + 1) * frame_size)) return false;  // frame n sent, if speech
      if (!delivered()) return false;
    }
    if (n > lag) {
      playback.Let((n - lag) * frame_size);
      if (!playback.WaitForAsk((n - lag + 1) * frame_size)) return false;  // one more frame written
    }
  }
  return true;
}

}  // namespace test_support
