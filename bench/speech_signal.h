/* The input of the voice rows, the same in the C reference and the C++ driver: 16 kHz
 * mono frames of a voiced sound whose pitch drifts, in syllables of about 250 ms with
 * short pauses between, over a little noise. Integer steps and one fixed noise sequence,
 * so both programs encode the same samples. */
#ifndef ORVANE_BENCH_SPEECH_SIGNAL_H
#define ORVANE_BENCH_SPEECH_SIGNAL_H

#include <math.h>
#include <stdint.h>

struct SpeechSignal {
  long long sample; /* samples made so far */
  uint32_t noise;   /* the noise generator's state */
};

static inline void SpeechSignalFrame(struct SpeechSignal* s, int16_t* frame, int count) {
  for (int i = 0; i < count; ++i, ++s->sample) {
    const double t = (double)s->sample / 16000.0;
    const double syllable = fmod(t, 0.3);
    const double envelope = syllable < 0.25 ? sin(syllable / 0.25 * 3.14159265358979) : 0.0;
    const double pitch = 120.0 + 40.0 * sin(2.0 * 3.14159265358979 * 0.7 * t);
    double voiced = 0.0;
    for (int h = 1; h <= 8; ++h) voiced += sin(2.0 * 3.14159265358979 * pitch * h * t) / h;
    s->noise = s->noise * 1664525u + 1013904223u;
    const double noise = ((double)(s->noise >> 16) / 65536.0 - 0.5) * 600.0;
    frame[i] = (int16_t)(envelope * 9000.0 * voiced + noise);
  }
}

#endif
