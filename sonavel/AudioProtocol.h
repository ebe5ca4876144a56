// The voice server's three record kinds and their codecs: control records over TCP,
// speech and ping datagrams over UDP (the ping also as the TCP keep-alive). Numbers are
// big-endian except the member ids of a control record, which travel in the sender's
// own order (little-endian: every peer is an x86 machine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sonavel {

inline constexpr std::size_t kControlHeadSize = 22;   // length .. count
inline constexpr std::size_t kNotePayloadSize = 1024;  // ids or text and its zero
inline constexpr std::uint32_t kMaxNoteIds = 256;
inline constexpr std::size_t kSpeechHeadSize = 13;
inline constexpr std::size_t kPingSize = 15;

enum NoteClass : std::uint8_t { kClassRequest = 1, kClassReply = 2, kClassNotify = 3 };
enum NoteType : std::uint8_t {
  kTypeCreate = 1,
  kTypeClose = 2,
  kTypeMode = 4,
  kTypeResetMic = 5,
  kTypeAdmin = 6,
  kTypeKick = 7,
  kTypeJoin = 16,
  kTypeLeave = 17,
  kTypeGetMic = 18,
  kTypePutMic = 19,
  kTypeText = 20,
};
inline constexpr std::uint8_t kStatusCreateOk = 0;
inline constexpr std::uint8_t kStatusJoinOk = 3;
inline constexpr std::uint8_t kStatusChannelFull = 32;
inline constexpr std::uint8_t kDatagramSpeech = 5;
inline constexpr std::uint8_t kDatagramPing = 6;

// A decoded control record. With count 0 the payload holds the text's wire bytes (GBK)
// and a zero; otherwise count member ids.
struct AUDIO_PROTOCOL_NOTE {
  std::uint16_t length = 0;
  std::uint8_t msg_class = 0;
  std::uint8_t type = 0;
  std::uint8_t mode = 0;
  std::uint8_t status = 0;
  std::uint32_t user = 0;
  std::uint32_t channel = 0;
  std::uint32_t target = 0;
  std::uint32_t count = 0;
  std::uint8_t payload[kNotePayloadSize] = {};

  std::uint32_t Id(std::size_t index) const;  // the index-th member id; index < count
  void SetIds(const std::uint32_t* ids, std::uint32_t count);
  // The text in UTF-8, converted from the wire's GBK; and the other way.
  std::string TextUtf8() const;
  void SetTextUtf8(const std::string& utf8);  // cut to fit the payload
};

struct SpeechPacket {
  std::uint32_t user = 0;
  std::uint32_t sequence = 0;
  const std::uint8_t* payload = nullptr;  // borrowed from the caller's buffer
  std::uint16_t payload_length = 0;
};

struct PingPacket {
  std::uint32_t user = 0;
  std::uint32_t ping_id = 0;
  std::uint32_t time_s = 0;  // seconds since 1970, low 32 bits
};

// Encoders return 0 and set *written, or a negative code. Decoders take what was received.
// -1 capacity below the 22-byte head; -2 the ids or the text do not fit.
int EncodeControlNote(const AUDIO_PROTOCOL_NOTE& note, std::uint8_t* out, std::size_t capacity, std::size_t* written);
// -1 a head field is missing; -2 the ids or the text run past the bytes or the payload.
int DecodeControlNote(const std::uint8_t* bytes, std::size_t length, AUDIO_PROTOCOL_NOTE* note);
// -1 capacity below 13 + n.
int EncodeSpeechPacket(const SpeechPacket& packet, std::uint8_t* out, std::size_t capacity, std::size_t* written);
// Copies the payload into the caller's buffer and returns its length; -1 fewer than 13
// bytes; -2 the payload is larger than the buffer or than the bytes received.
int DecodeSpeechPacket(const std::uint8_t* bytes, std::size_t length, SpeechPacket* packet, std::uint8_t* payload,
                       std::size_t payload_capacity);
int EncodePingPacket(const PingPacket& packet, std::uint8_t* out, std::size_t capacity, std::size_t* written);
int DecodePingPacket(const std::uint8_t* bytes, std::size_t length, PingPacket* packet);

}  // namespace sonavel
