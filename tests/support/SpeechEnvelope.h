// Speech through a call, measured the way a listener would: a speech-like take written
// to a WAV file, what came out read back, and the correlation of the two energy
// envelopes (20 ms windows) at the best alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

inline constexpr std::size_t kEnvelopeWindow = 320;  // 20 ms at 16 kHz

// Syllables of a voiced, gliding harmonic tone with pauses shorter than a voice gate's
// hold, at 16 kHz, after lead_s of silence; made fresh for every run.
std::vector<std::int16_t> SpeechLikeSignal(double seconds, double lead_s = 0.1);

// 16 kHz, 16-bit WAV files through the platform's file audio devices.
bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> ReadWav(const std::string& path, int channels, std::size_t frames);
long FileSize(const std::string& path);

// The mean energy of each window of the first channel.
std::vector<double> Envelope(const std::vector<std::int16_t>& samples, int channels);
// The best correlation of out's envelope with in's, out[i + shift] against in[i], for
// shifts from min_shift to max_shift windows (positive: the output lags).
double BestAlignedCorrelation(const std::vector<double>& in, const std::vector<double>& out, int min_shift,
                              int max_shift);
// The same, a chunk of in at a time (chunk windows each; chunks of silence left out), each
// chunk at its own best shift within `slack` windows of the whole's: a call between two
// programs on a loaded machine may stall and shift the rest of its output. The mean.
double ChunkedAlignedCorrelation(const std::vector<double>& in, const std::vector<double>& out, int min_shift,
                                 int max_shift, std::size_t chunk, int slack);
// The least envelope correlation that says the speech came through. A quiet machine gives
// 0.9 and more; a road that loses or garbles the speech gives near 0; the stalls of a machine
// loaded with other tests and builds have cost up to 0.3.
inline constexpr double kSpeechCameThrough = 0.6;

// The envelope averaged over `width` windows: a call between two programs on a loaded
// machine may shift its output by a few windows as it goes, which this forgives.
std::vector<double> Smoothed(const std::vector<double>& envelope, std::size_t width);

}  // namespace test_support
