/* The reference of voice_codec: the same Speex and preprocessor calls in plain C, with
 * the same settings (the voice client's defaults), the same speech gate, two frames per
 * datagram, the same 13-byte datagram head written and read back, and the same jitter
 * buffer and decoder on the other side, one 20 ms frame in and one out at a time.
 * Prints "section_s" and how many times real time it runs. */
#include <math.h>
#include <speex/speex.h>
#include <speex/speex_jitter.h>
#include <speex/speex_preprocess.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "bench/speech_signal.h"

/* 320 samples at 16000 Hz make one 20 ms frame, 50 per second. kHold is how many frames below the
   gate's threshold keep talking on (400 ms). kHead is the datagram head in bytes, and kMaxPacket
   is the largest payload. */
enum { kFrame = 320, kRate = 16000, kPerPacket = 2, kHold = 20, kHead = 13, kMaxPacket = 8191 };

/* Gives the frame's RMS level in dB below full scale. The sum starts at 1.0 so an all-zero frame
   still has a finite logarithm: sqrt(1/320)/32768 gives about -115 dB, which is then raised to the
   -96 floor. */
static float LevelDb(const int16_t* frame, int count) {
  double sum = 1.0;
  for (int i = 0; i < count; ++i) sum += (double)frame[i] * frame[i];
  const double db = 20.0 * log10(sqrt(sum / count) / 32768.0);
  return (float)(db > -96.0 ? db : -96.0);
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The sending side. */
static void* encoder;
static SpeexBits send_bits;
static SpeexPreprocessState* preprocess;
/* Gate state, kept across Encode calls. below_threshold counts frames since the probability last
   cleared the gate. silent_frames counts frames after the gate has closed. talking is the current
   gate. */
static int frames_in_packet, below_threshold, silent_frames, talking, bitrate, peak;
static unsigned frame_counter;
static float mic_db, processed_db;
/* The receiving side. */
static void* decoder;
static SpeexBits recv_bits;
static JitterBuffer* jitter;
/* bits_loaded is set while recv_bits still holds a packet with frames left. missing counts gets
   that found no packet while the last header had no spurt-end bit. alive is 0 once output has
   turned to silence. */
static int bits_loaded, missing, alive = 1;
/* The first payload byte of the last packet taken. Its bit 0 marks the end of a speech spurt. */
static unsigned char header;
static long packets;

/* Reads back the head that Flush writes. Bytes 7-10 hold the big-endian sequence and bytes 11-12
   the payload length, which counts the header byte. A zero length, or one longer than the
   datagram's remainder, is dropped. The timestamp and span are in samples. The high nibble of
   payload[0] is frames-1, so a two-frame packet spans 640 samples. */
static void Receive(const unsigned char* datagram, size_t length) {
  unsigned char payload[kMaxPacket + 1];
  const unsigned sequence = (unsigned)datagram[7] << 24 | (unsigned)datagram[8] << 16 | (unsigned)datagram[9] << 8 | datagram[10];
  const size_t n = (size_t)datagram[11] << 8 | datagram[12];
  if (n == 0 || n > length - kHead) return;
  memcpy(payload, datagram + kHead, n);
  JitterBufferPacket packet;
  memset(&packet, 0, sizeof packet);
  packet.data = (char*)payload;
  packet.len = (spx_uint32_t)n;
  packet.timestamp = kFrame * sequence;
  packet.span = kFrame * ((payload[0] >> 4) + 1u);
  packet.sequence = (spx_uint16_t)sequence;
  jitter_buffer_put(jitter, &packet);
  ++packets;
}

/* Sends only when the packet holds kPerPacket frames or the spurt has just ended; otherwise the
   frames stay in send_bits. The bits are reset even when they exceed kMaxPacket, so such a packet
   is lost. */
static void Flush(int spurt_ended) {
  if (!spurt_ended && frames_in_packet < kPerPacket) return;
  const int bytes = speex_bits_nbytes(&send_bits);
  if (bytes <= kMaxPacket) {
    unsigned char payload[kMaxPacket + 1], datagram[kHead + kMaxPacket + 1];
    payload[0] = (unsigned char)(((frames_in_packet - 1) << 4) | (spurt_ended ? 1 : 0));
    const int written = speex_bits_write(&send_bits, (char*)(payload + 1), bytes);
    /* Example: 40 coded bytes give total 13+40+1 = 54 in bytes 0-1, and 41 in bytes 11-12. The
       sequence is the frame counter of the packet's last frame. */
    const size_t total = kHead + (size_t)written + 1;
    datagram[0] = (unsigned char)(total >> 8);
    datagram[1] = (unsigned char)total;
    datagram[2] = 1;
    memset(datagram + 3, 0, 4);
    datagram[7] = (unsigned char)(frame_counter >> 24);
    datagram[8] = (unsigned char)(frame_counter >> 16);
    datagram[9] = (unsigned char)(frame_counter >> 8);
    datagram[10] = (unsigned char)frame_counter;
    datagram[11] = (unsigned char)((written + 1) >> 8);
    datagram[12] = (unsigned char)(written + 1);
    memcpy(datagram + kHead, payload, (size_t)written + 1);
    Receive(datagram, total);
  }
  speex_bits_reset(&send_bits);
  frames_in_packet = 0;
}

/* The preprocessor's speech probability (0-100) opens the gate above 98%. Once talking, it holds
   above 80%. Below that, talking carries on for kHold frames before the gate closes. After 200
   more frames in that closed branch, the frame counter restarts at 0. */
static void Encode(int16_t* mic) {
  ++frame_counter;
  mic_db = LevelDb(mic, kFrame);
  peak = 1;
  for (int i = 0; i < kFrame; ++i) peak = abs(mic[i]) > peak ? abs(mic[i]) : peak;
  speex_preprocess_run(preprocess, mic);
  processed_db = LevelDb(mic, kFrame);
  int probability = 0;
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_GET_PROB, &probability);
  const float gate = (float)probability / 100.0f;
  const int was_talking = talking;
  if (gate > 0.98f || (was_talking && gate > 0.8f)) {
    talking = 1;
    below_threshold = 0;
    silent_frames = 0;
  } else if (++below_threshold < kHold) {
    talking = was_talking;
  } else {
    talking = 0;
    if (++silent_frames > 200) frame_counter = 0;
  }
  /* Encodes while talking, plus the one frame on which the gate closes. That closing frame is
     coded as zeros, and Flush(!talking) then sends it with the spurt-end bit. */
  if (!talking && !was_talking) {
    bitrate = 0;
    return;
  }
  float samples[kFrame];
  for (int i = 0; i < kFrame; ++i) samples[i] = talking ? mic[i] : 0.0f;
  speex_encode(encoder, samples, &send_bits);
  ++frames_in_packet;
  speex_encoder_ctl(encoder, SPEEX_GET_BITRATE, &bitrate);
  Flush(!talking);
}

/* First decodes the next frame from the packet already loaded, which needs at least 8 bits left,
   so one two-frame packet serves two calls. Otherwise it takes a packet from the jitter buffer.
   With no packet, the output is silence after a spurt end or more than 4 misses; in other cases
   speex_decode with NULL conceals the gap. The tick advances the buffer one frame per call. */
static void Decode(float* frame) {
  int decoded = bits_loaded && speex_bits_remaining(&recv_bits) >= 8 && speex_decode(decoder, &recv_bits, frame) == 0;
  if (!decoded) {
    bits_loaded = 0;
    char data[8192];
    JitterBufferPacket packet;
    memset(&packet, 0, sizeof packet);
    packet.data = data;
    packet.len = sizeof data;
    spx_int32_t start = 0;
    const int status = jitter_buffer_get(jitter, &packet, kFrame, &start);
    if (status == JITTER_BUFFER_OK && packet.len > 0) {
      header = (unsigned char)data[0];
      /* The header byte is skipped; only the Speex bits go to the decoder. */
      speex_bits_read_from(&recv_bits, data + 1, (int)packet.len - 1);
      bits_loaded = 1;
      if (speex_decode(decoder, &recv_bits, frame) != 0) memset(frame, 0, sizeof(float) * kFrame);
      alive = 1;
    } else if ((header & 1) != 0 || ++missing > 4) {
      memset(frame, 0, sizeof(float) * kFrame);
      alive = 0;
    } else {
      speex_decode(decoder, NULL, frame);
    }
    int activity = 0;
    speex_decoder_ctl(decoder, SPEEX_GET_ACTIVITY, &activity);
    /* The delay is re-estimated only while the decoder reports activity below 30. */
    if (activity < 30) jitter_buffer_update_delay(jitter, &packet, NULL);
  }
  jitter_buffer_tick(jitter);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: ref_voice_codec seconds\n");
    return 2;
  }
  /* SECONDS * 50 frames. */
  const int frames = atoi(argv[1]) * (kRate / kFrame);
  speex_bits_init(&send_bits);
  encoder = speex_encoder_init(&speex_wb_mode);
  int on = 1, off = 0, rate = 0, complexity = 5;
  float quality = 6;
  speex_encoder_ctl(encoder, SPEEX_SET_VBR, &on);
  speex_encoder_ctl(encoder, SPEEX_SET_VAD, &off);
  speex_encoder_ctl(encoder, SPEEX_SET_DTX, &off);
  speex_encoder_ctl(encoder, SPEEX_SET_VBR_QUALITY, &quality);
  speex_encoder_ctl(encoder, SPEEX_GET_BITRATE, &rate);
  /* Caps VBR at the bitrate that GET_BITRATE reports just after quality 6 was set. */
  speex_encoder_ctl(encoder, SPEEX_SET_VBR_MAX_BITRATE, &rate);
  speex_encoder_ctl(encoder, SPEEX_SET_COMPLEXITY, &complexity);
  preprocess = speex_preprocess_state_init(kFrame, kRate);
  /* max_gain is floor(20*log10(30)) = floor(29.54) = 29 dB. */
  int target = 30000, max_gain = (int)floor(20.0 * log10(30000.0 / 1000)), decrement = -60, suppress = -30;
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_VAD, &on);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_AGC, &on);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DEREVERB, &on);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_AGC_TARGET, &target);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, &max_gain);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_AGC_DECREMENT, &decrement);
  speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
  decoder = speex_decoder_init(&speex_wb_mode);
  speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
  jitter = jitter_buffer_init(kFrame);
  /* A margin of one frame, 320 samples. */
  int margin = kFrame * 1;
  jitter_buffer_ctl(jitter, JITTER_BUFFER_SET_MARGIN, &margin);
  speex_bits_init(&recv_bits);

  /* The same seed as the C++ driver, so both encode identical samples. Making the signal stays
     outside the timed part. */
  struct SpeechSignal signal = {0, 12345};
  int16_t mic[kFrame];
  float out[kFrame];
  double heard = 0, took = 0;
  for (int n = 0; n < frames; ++n) {
    SpeechSignalFrame(&signal, mic, kFrame);
    const double start = Now();
    Encode(mic);
    Decode(out);
    took += Now() - start;
    /* Summing one output sample per frame keeps the decoding from being left out. */
    heard += out[kFrame / 2];
  }
  const double audio_s = (double)frames * kFrame / kRate;
  printf("%ld packets, %.0f heard, alive %d\nsection_s %.6f\nrealtime_x %.1f\n", packets, heard, alive, took,
         audio_s / took);
  speex_bits_destroy(&send_bits);
  speex_bits_destroy(&recv_bits);
  jitter_buffer_destroy(jitter);
  speex_preprocess_state_destroy(preprocess);
  speex_encoder_destroy(encoder);
  speex_decoder_destroy(decoder);
  return packets > 0 ? 0 : 1;
}
