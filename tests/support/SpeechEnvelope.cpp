/*
 * Makes a speech-like test signal, moves samples to and from 16 kHz WAV files, and compares input
 * with output through their energy envelopes. BestShift tries each offset in a range and keeps the
 * one with the highest Pearson correlation. ChunkedAlignedCorrelation centres a narrower search
 * for each chunk on that whole-signal offset and averages the chunks' results.
 */
#include "tests/support/SpeechEnvelope.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "platform/audio_device.h"

namespace test_support {
namespace {

// Expects y to be at least as long as x. Gives 0 for empty input or when either side never varies.
double Pearson(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  if (x.empty()) return 0;
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= n, my /= n;
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

}  // namespace

std::vector<std::int16_t> SpeechLikeSignal(double seconds, double lead_s) {
  // The fixed seed gives the same samples on each call with the same arguments.
  std::mt19937 random(29);
  std::uniform_real_distribution<double> syllable(0.08, 0.30), pause(0.05, 0.30), pitch(110, 220);
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * 16000), 0);
  std::size_t at = static_cast<std::size_t>(lead_s * 16000);
  double phase = 0;
  // Syllables stop once fewer than 8000 samples (half a second) remain; with 2 s and a 0.1 s lead
  // they start at sample 1600 of 32000.
  while (at + 8000 < out.size()) {
    const std::size_t length = static_cast<std::size_t>(syllable(random) * 16000);
    const double f0 = pitch(random);
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i) {
      const double t = static_cast<double>(i) / length;
      const double envelope = std::sin(M_PI * t);
      // The phase carries across syllables, and the pitch glides up by as much as 20% within each
      // one.
      phase += 2 * M_PI * f0 * (1 + 0.2 * t) / 16000;
      double v = 0;
      // Eight harmonics at 1/h amplitude sum to less than about 1.86, so a scale of 9000 keeps
      // samples within int16.
      for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
      out[at + i] = static_cast<std::int16_t>(9000 * envelope * v);
    }
    // Each syllable (1280 to 4800 samples) is followed by a pause of 800 to 4800 samples.
    at += length + static_cast<std::size_t>(pause(random) * 16000);
  }
  return out;
}

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
  auto device = platform::OpenWavPlayback(path, 16000, 1, samples.size());
  return device && device->Write(samples.data(), samples.size());
}

std::vector<std::int16_t> ReadWav(const std::string& path, int channels, std::size_t frames) {
  // The file read at once, not at the pace of a microphone.
  auto device = platform::OpenWavCapture(path, 16000, channels, [](std::uint64_t) {});
  std::vector<std::int16_t> samples(frames * channels);
  if (device) device->Read(samples.data(), frames);
  return samples;
}

long FileSize(const std::string& path) {
  struct stat info {};
  // Gives 0 when stat fails, the same as for an empty file.
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

std::vector<double> Envelope(const std::vector<std::int16_t>& samples, int channels) {
  std::vector<double> energy;
  const std::size_t window = kEnvelopeWindow * channels;
  // Samples are interleaved, so a window spans kEnvelopeWindow frames of every channel, and the
  // step of channels picks the first channel. A trailing partial window is dropped: 16000 mono
  // samples give 50 values.
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; i += channels) sum += static_cast<double>(samples[i]) * samples[i];
    energy.push_back(sum / kEnvelopeWindow);
  }
  return energy;
}

std::vector<double> Smoothed(const std::vector<double>& envelope, std::size_t width) {
  std::vector<double> out(envelope.size(), 0.0);
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    // With width 5, index 1 averages windows 0 to 4 and index 10 averages windows 8 to 12; near
    // the end the span shrinks.
    const std::size_t from = i >= width / 2 ? i - width / 2 : 0;
    const std::size_t to = std::min(envelope.size(), from + width);
    for (std::size_t j = from; j < to; ++j) out[i] += envelope[j];
    out[i] /= static_cast<double>(to - from);
  }
  return out;
}

namespace {

// The correlation of in[from, to) with out shifted by `shift`.
double AlignedCorrelation(const std::vector<double>& in, const std::vector<double>& out, std::size_t from,
                          std::size_t to, int shift) {
  std::vector<double> x, y;
  for (std::size_t i = from; i < to; ++i) {
    const long j = static_cast<long>(i) + shift;
    // A pair whose output index falls before the start is left out, not padded.
    if (j < 0) continue;
    // Past the end of the output counts as silence, as the tail was never played.
    x.push_back(in[i]);
    y.push_back(j < static_cast<long>(out.size()) ? out[static_cast<std::size_t>(j)] : 0.0);
  }
  return Pearson(x, y);
}

int BestShift(const std::vector<double>& in, const std::vector<double>& out, std::size_t from, std::size_t to,
              int min_shift, int max_shift, double* best) {
  int at = min_shift;
  *best = -1;
  for (int shift = min_shift; shift <= max_shift; ++shift) {
    const double c = AlignedCorrelation(in, out, from, to, shift);
    // On a tie the earlier shift stays, so the smallest of equally good shifts wins.
    if (c > *best) *best = c, at = shift;
  }
  return at;
}

}  // namespace

double ChunkedAlignedCorrelation(const std::vector<double>& in, const std::vector<double>& out, int min_shift,
                                 int max_shift, std::size_t chunk, int slack) {
  double whole = 0;
  const int shift = BestShift(in, out, 0, in.size(), min_shift, max_shift, &whole);
  double sum = 0;
  int chunks = 0;
  for (std::size_t from = 0; from + chunk <= in.size(); from += chunk) {
    // A chunk with zero energy in every window is silence and counts in neither the sum nor the
    // mean; a trailing partial chunk is dropped.
    if (*std::max_element(in.begin() + static_cast<long>(from), in.begin() + static_cast<long>(from + chunk)) <= 0) continue;
    double best = 0;
    BestShift(in, out, from, from + chunk, shift - slack, shift + slack, &best);
    sum += best;
    ++chunks;
  }
  // Gives 0 when there was no chunk to measure.
  return chunks > 0 ? sum / chunks : 0;
}

double BestAlignedCorrelation(const std::vector<double>& in, const std::vector<double>& out, int min_shift,
                              int max_shift) {
  double best = -1;
  BestShift(in, out, 0, in.size(), min_shift, max_shift, &best);
  return best;
}

}  // namespace test_support
