// Encodes SECONDS of speech through the voice client's own capture road (preprocessor,
// speech gate, wideband encoder, datagram) and decodes every datagram through a player of
// its mixer (jitter buffer, decoder with enhancement), one 20 ms frame in and one out at a
// time, on one thread. Prints the seconds of that work ("section_s") and how many times
// real time it runs. Beside it, ref_voice_codec makes the same Speex calls in plain C.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/speech_signal.h"
#include "sonavel/AudioInput.h"
#include "sonavel/AudioOutput.h"
#include "sonavel/AudioProtocol.h"
#include "sonavel/SettingsBlock.h"

using sonavel::AudioInput;
using sonavel::AudioOutputPlayer;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: voice_codec seconds\n");
    return 2;
  }
  const int frames = std::atoi(argv[1]) * (AudioInput::kSampleRate / AudioInput::kFrameSize);
  sonavel::VoiceSettings settings;
  settings.set_speaking_id(4242);
  AudioOutputPlayer player(AudioOutputPlayer::kCodecRate, std::make_shared<sonavel::TalkerRecord>(),
                           settings.Get().jitter_margin);
  long packets = 0;
  AudioInput input(
      &settings,
      [&](const std::uint8_t* bytes, std::size_t length) {
        sonavel::SpeechPacket packet;
        std::uint8_t payload[AudioInput::kMaxPacketBytes + 1];
        if (sonavel::DecodeSpeechPacket(bytes, length, &packet, payload, sizeof payload) <= 0) return -1;
        player.PutPacket(payload, packet.payload_length, packet.sequence);
        ++packets;
        return 0;
      },
      nullptr);
  input.SetRunningForTesting(true);

  SpeechSignal signal{0, 12345};
  std::int16_t frame[AudioInput::kFrameSize];
  double heard = 0;  // kept, so the decoding cannot be left out
  std::chrono::duration<double> took{0};
  for (int n = 0; n < frames; ++n) {
    SpeechSignalFrame(&signal, frame, AudioInput::kFrameSize);  // outside the timed part
    const auto start = std::chrono::steady_clock::now();
    input.EncodeFrame(frame);
    player.NeedSamples(AudioOutputPlayer::kFrameSize);
    took += std::chrono::steady_clock::now() - start;
    heard += player.samples()[AudioOutputPlayer::kFrameSize / 2];
  }
  const double audio_s = static_cast<double>(frames) * AudioInput::kFrameSize / AudioInput::kSampleRate;
  std::printf("%ld packets, %.0f heard\nsection_s %.6f\nrealtime_x %.1f\n", packets, heard, took.count(),
              audio_s / took.count());
  return packets > 0 ? 0 : 1;
}
