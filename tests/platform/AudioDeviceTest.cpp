/*
 * Writes stereo samples to a WAV file through the playback side and reads them back through
 * capture, which opens only a well-formed file with the same rate and channel count.
 */
#include "platform/audio_device.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TempDir.h"

namespace platform {
namespace {

TEST(AudioDevice, AWavFileReadsBackAsWrittenThenSilenceAndOtherFormatsAreRefused) {
  test_support::TempDir dir;
  const std::string path = dir.Join("take.wav");
  const std::vector<std::int16_t> written = {1, -2, 32767, -32768, 5, 6};
  {
    auto out = OpenWavPlayback(path, 16000, 2, 100);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Write(written.data(), 2));
    ASSERT_TRUE(out->Write(written.data() + 4, 1));  // the header follows every write
    auto early = OpenWavCapture(path, 16000, 2);
    ASSERT_TRUE(early);
  }
  EXPECT_FALSE(OpenWavCapture(path, 16000, 1));
  EXPECT_FALSE(OpenWavCapture(path, 8000, 2));
  EXPECT_FALSE(OpenWavCapture(dir.Join("missing.wav"), 16000, 2));
  EXPECT_FALSE(OpenWavCapture(dir.WriteFile("text.wav", "RIFF....WAVEnot a wav"), 16000, 2));

  auto in = OpenWavCapture(path, 16000, 2);
  ASSERT_TRUE(in);
  std::vector<std::int16_t> read(10, 99);
  // Five frames of two channels ask for ten samples; the file holds six (two frames, then one), so
  // the last four come back as zeros.
  ASSERT_TRUE(in->Read(read.data(), 5));
  EXPECT_EQ(read, (std::vector<std::int16_t>{1, -2, 32767, -32768, 5, 6, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace platform
