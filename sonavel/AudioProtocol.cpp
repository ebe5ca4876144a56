/*
 * Converts the three record kinds between structs and wire bytes. Head fields go through the
 * big-endian helpers below, member ids are copied as raw little-endian bytes, and note text passes
 * through a UTF-8/GBK conversion. Encoders check capacity before any write they could not finish,
 * and the control encoder fills its length field last, once the variable part is sized. Decoders
 * measure each field against the byte count they are given.
 */
#include "sonavel/AudioProtocol.h"

#include <algorithm>
#include <cstring>

#include "platform/code_page.h"
#include "talk_base/wire/little_endian.h"

namespace sonavel {
namespace {

// Most significant byte first: 0x1234 becomes 12 34.
void PutU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint16_t GetU16(const std::uint8_t* at) { return static_cast<std::uint16_t>((at[0] << 8) | at[1]); }

std::uint32_t GetU32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// The text of a note: its bytes up to the first zero, never past the payload.
std::size_t TextLength(const AUDIO_PROTOCOL_NOTE& note) {
  // memchr is bounded by the payload size, so text with no zero counts as all 1024 bytes.
  const void* zero = std::memchr(note.payload, 0, kNotePayloadSize);
  return zero != nullptr ? static_cast<const std::uint8_t*>(zero) - note.payload : kNotePayloadSize;
}

}  // namespace

std::uint32_t AUDIO_PROTOCOL_NOTE::Id(std::size_t index) const {
  // Nothing is bounds-checked here: index must be below count, and 256 ids fill exactly the
  // 1024-byte payload, the last at offset 1020.
  return static_cast<std::uint32_t>(packet::LoadLittle(std::span(payload + 4 * index, 4)));
}

void AUDIO_PROTOCOL_NOTE::SetIds(const std::uint32_t* ids, std::uint32_t n) {
  // Ids past 256 are dropped; payload bytes after the stored ids keep whatever they held.
  count = std::min(n, kMaxNoteIds);
  for (std::uint32_t i = 0; i < count; ++i) {
    packet::StoreLittle(std::span(payload + 4 * i, 4), ids[i]);
  }
}

std::string AUDIO_PROTOCOL_NOTE::TextUtf8() const {
  return platform::GbkToUtf8(std::string_view(reinterpret_cast<const char*>(payload), TextLength(*this)));
}

void AUDIO_PROTOCOL_NOTE::SetTextUtf8(const std::string& utf8) {
  const std::string gbk = platform::Utf8ToGbk(utf8);
  // Cut only between characters: half of a two-byte GBK character would be garbage.
  std::size_t n = 0;
  while (n < gbk.size()) {
    // A byte at 0x81 or above starts a two-byte GBK character and is taken together with its trail
    // byte.
    const std::size_t step = static_cast<std::uint8_t>(gbk[n]) >= 0x81 ? 2 : 1;
    // At most 1023 bytes are kept so a zero always follows; a lead byte at 1022 stops the cut
    // there, as does a lead byte with no trail left in the string.
    if (n + step > kNotePayloadSize - 1 || n + step > gbk.size()) break;
    n += step;
  }
  // Count 0 marks the payload as text, and zeroing it supplies the terminator.
  count = 0;
  std::memset(payload, 0, sizeof payload);
  std::memcpy(payload, gbk.data(), n);
}

int EncodeControlNote(const AUDIO_PROTOCOL_NOTE& note, std::uint8_t* out, std::size_t capacity, std::size_t* written) {
  if (capacity < kControlHeadSize) return -1;
  // The length at bytes 0-1 is written last, from the computed total; note.length is not read.
  out[2] = note.msg_class;
  out[3] = note.type;
  out[4] = note.mode;
  out[5] = note.status;
  PutU32(out + 6, note.user);
  PutU32(out + 10, note.channel);
  PutU32(out + 14, note.target);
  PutU32(out + 18, note.count);
  std::size_t total = kControlHeadSize;
  if (note.count != 0) {
    if (note.count > kMaxNoteIds || capacity < total + 4 * std::size_t{note.count}) return -2;
    std::memcpy(out + total, note.payload, 4 * std::size_t{note.count});  // already in wire order
    total += 4 * std::size_t{note.count};
  } else {
    const std::size_t n = TextLength(note);
    // A length of 1024 would mean no zero in the payload, so it is refused; a note holding "hi"
    // comes to 22 + 2 + 2 = 26 bytes.
    if (n >= kNotePayloadSize || capacity < total + 2 + n) return -2;
    PutU16(out + total, static_cast<std::uint16_t>(n));
    std::memcpy(out + total + 2, note.payload, n);
    total += 2 + n;
  }
  PutU16(out, static_cast<std::uint16_t>(total));
  *written = total;
  return 0;
}

// *note is reset first, so a failed decode leaves no fields from an earlier record.
int DecodeControlNote(const std::uint8_t* bytes, std::size_t length, AUDIO_PROTOCOL_NOTE* note) {
  *note = AUDIO_PROTOCOL_NOTE();
  if (length < kControlHeadSize) return -1;
  note->length = GetU16(bytes);
  note->msg_class = bytes[2];
  note->type = bytes[3];
  note->mode = bytes[4];
  note->status = bytes[5];
  note->user = GetU32(bytes + 6);
  note->channel = GetU32(bytes + 10);
  note->target = GetU32(bytes + 14);
  note->count = GetU32(bytes + 18);
  if (note->count != 0) {
    // length was checked to be at least 22, so the subtraction cannot wrap.
    if (note->count > kMaxNoteIds || length - kControlHeadSize < 4 * std::size_t{note->count}) return -2;
    std::memcpy(note->payload, bytes + kControlHeadSize, 4 * std::size_t{note->count});
    return 0;
  }
  if (length < kControlHeadSize + 2) return -2;
  const std::size_t n = GetU16(bytes + kControlHeadSize);
  if (n >= kNotePayloadSize || length - kControlHeadSize - 2 < n) return -2;
  // The payload was zeroed and n stays below 1024, so the copied text always ends in a zero.
  std::memcpy(note->payload, bytes + kControlHeadSize + 2, n);
  return 0;
}

int EncodeSpeechPacket(const SpeechPacket& packet, std::uint8_t* out, std::size_t capacity, std::size_t* written) {
  // Layout: length 0-1, kind 2, user 3-6, sequence 7-10, payload length 11-12, payload from 13; a
  // 41-byte payload gives 54.
  const std::size_t total = kSpeechHeadSize + packet.payload_length;
  if (capacity < total || total > 0xFFFF) return -1;
  PutU16(out, static_cast<std::uint16_t>(total));
  out[2] = kDatagramSpeech;
  PutU32(out + 3, packet.user);
  PutU32(out + 7, packet.sequence);
  PutU16(out + 11, packet.payload_length);
  if (packet.payload_length != 0) std::memcpy(out + kSpeechHeadSize, packet.payload, packet.payload_length);
  *written = total;
  return 0;
}

int DecodeSpeechPacket(const std::uint8_t* bytes, std::size_t length, SpeechPacket* packet, std::uint8_t* payload,
                       std::size_t payload_capacity) {
  // Bytes 0-2, the length and kind, are left unread here.
  if (length < kSpeechHeadSize) return -1;
  packet->user = GetU32(bytes + 3);
  packet->sequence = GetU32(bytes + 7);
  packet->payload_length = GetU16(bytes + 11);
  // packet->payload is set even when the check below returns -2.
  packet->payload = payload;
  const std::size_t n = packet->payload_length;
  if (n > payload_capacity || n > length - kSpeechHeadSize) return -2;
  if (n != 0) std::memcpy(payload, bytes + kSpeechHeadSize, n);
  // Returns the payload length, which can be 0.
  return static_cast<int>(n);
}

int EncodePingPacket(const PingPacket& packet, std::uint8_t* out, std::size_t capacity, std::size_t* written) {
  if (capacity < kPingSize) return -1;
  // Fifteen bytes: length, kind, then user, ping id and seconds, four bytes each.
  PutU16(out, kPingSize);
  out[2] = kDatagramPing;
  PutU32(out + 3, packet.user);
  PutU32(out + 7, packet.ping_id);
  PutU32(out + 11, packet.time_s);
  *written = kPingSize;
  return 0;
}

int DecodePingPacket(const std::uint8_t* bytes, std::size_t length, PingPacket* packet) {
  if (length < kPingSize) return -1;
  packet->user = GetU32(bytes + 3);
  packet->ping_id = GetU32(bytes + 7);
  packet->time_s = GetU32(bytes + 11);
  return 0;
}

}  // namespace sonavel
