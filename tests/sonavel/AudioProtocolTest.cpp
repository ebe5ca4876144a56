/*
 * These tests pin the wire format of control notes, speech datagrams and ping datagrams. They
 * check exact encoded bytes, text carried as GBK, and the bounds the decoders enforce. Both
 * directions return -1 when the buffer cannot hold the fixed head, and -2 when the declared
 * contents do not fit or go past a limit.
 */
#include "sonavel/AudioProtocol.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/FakeVoiceServer.h"

namespace sonavel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The note is encoded into a 2048-byte buffer, which must succeed, and the buffer is then trimmed
// to the n bytes written.
Bytes Encode(const AUDIO_PROTOCOL_NOTE& note) {
  Bytes out(2048);
  std::size_t n = 0;
  EXPECT_EQ(EncodeControlNote(note, out.data(), out.size(), &n), 0);
  out.resize(n);
  return out;
}

TEST(AudioProtocol, CreateAndJoinRequestsHaveTheirExactBytes) {
  AUDIO_PROTOCOL_NOTE create;
  create.msg_class = kClassRequest;
  create.type = kTypeCreate;
  create.user = 0x01020304;
  create.SetTextUtf8("12345");
  // The layout is a 22-byte head, then a 2-byte text length, then the text, so 22 + 2 + 5 = 29,
  // which matches the length in bytes 0–1. The user goes big-endian into bytes 6–9.
  const Bytes want_create = {0, 29, 1, 1, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 5, '1', '2', '3', '4', '5'};
  EXPECT_EQ(Encode(create), want_create);

  AUDIO_PROTOCOL_NOTE join;
  join.msg_class = kClassRequest;
  join.type = kTypeJoin;
  join.user = 10001;
  join.channel = 0x00ABCDEF;
  const Bytes bytes = Encode(join);
  // With no text and no ids the note is the 22-byte head plus a text length of zero, giving 24
  // bytes. The channel sits big-endian at bytes 10–13.
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes[0] * 256 + bytes[1], 24);
  EXPECT_EQ(Bytes(bytes.begin() + 10, bytes.begin() + 14), (Bytes{0x00, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(bytes[22], 0);
  EXPECT_EQ(bytes[23], 0);
}

TEST(AudioProtocol, TextTravelsAsGbkAndIsCutBetweenCharacters) {
  AUDIO_PROTOCOL_NOTE note;
  note.SetTextUtf8("中文");
  const Bytes bytes = Encode(note);
  // The two characters become 4 GBK bytes after the 2-byte text length, and they decode back to
  // the same UTF-8.
  EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.end()), (Bytes{0, 4, 0xD6, 0xD0, 0xCE, 0xC4}));
  AUDIO_PROTOCOL_NOTE back;
  ASSERT_EQ(DecodeControlNote(bytes.data(), bytes.size(), &back), 0);
  EXPECT_EQ(back.TextUtf8(), "中文");

  std::string long_text = "a";
  for (int i = 0; i < 600; ++i) long_text += "中";  // 1 + 1200 GBK bytes: must stop at 1023
  note.SetTextUtf8(long_text);
  const Bytes cut = Encode(note);
  // Here 1 + 2·511 = 1023 bytes, so the cut falls after a whole character and exactly at the
  // limit.
  EXPECT_EQ(cut[22] * 256 + cut[23], 1023);
}

TEST(AudioProtocol, MemberIdsTravelInTheSendersOrder) {
  const test_support::VoiceBytes wire =
      test_support::VoiceControlRecord(kClassReply, kTypeJoin, kStatusJoinOk, 7, 8, {0x11223344, 5});
  AUDIO_PROTOCOL_NOTE note;
  ASSERT_EQ(DecodeControlNote(wire.data(), wire.size(), &note), 0);
  // A note with ids ends with them and has no text length, so the length is 22 + 2·4 = 30.
  EXPECT_EQ(note.length, 30);
  EXPECT_EQ(note.status, kStatusJoinOk);
  ASSERT_EQ(note.count, 2u);
  EXPECT_EQ(note.Id(0), 0x11223344u);
  EXPECT_EQ(note.Id(1), 5u);
  // Re-encoding gives identical bytes, so the ids keep the order they arrived in.
  EXPECT_EQ(Encode(note), wire);
}

TEST(AudioProtocol, DecodingRefusesWhatTheBytesCannotHold) {
  // This builds a bare 22-byte head with the id count big-endian in bytes 18–21, then appends
  // extra bytes.
  auto with_count = [](std::uint32_t count, std::size_t extra) {
    Bytes b = test_support::VoiceControlRecord(2, 16, 3, 1, 2, {}, "");
    b.resize(22);
    b[18] = static_cast<std::uint8_t>(count >> 24);
    b[19] = static_cast<std::uint8_t>(count >> 16);
    b[20] = static_cast<std::uint8_t>(count >> 8);
    b[21] = static_cast<std::uint8_t>(count);
    b.resize(22 + extra);
    return b;
  };
  // This writes a text length at bytes 22–23 and follows it with present filler bytes.
  auto with_text_length = [](std::uint16_t n, std::size_t present) {
    Bytes b = test_support::VoiceControlRecord(1, 20, 0, 1, 2, {}, "");
    b[22] = static_cast<std::uint8_t>(n >> 8);
    b[23] = static_cast<std::uint8_t>(n);
    b.resize(24 + present, 'x');
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    int want;
  };
  // The limits are at most 1023 text bytes and at most 256 ids. Anything shorter than the 22-byte
  // head gives -1.
  const Case cases[] = {
      {"a head field missing", Bytes(21, 0), -1},
      {"exactly the head, no text length", with_count(0, 0), -2},
      {"one text length byte", with_count(0, 1), -2},
      {"text runs past the bytes", with_text_length(5, 4), -2},
      {"text of 1024 bytes", with_text_length(1024, 1024), -2},
      {"text of 1023 bytes", with_text_length(1023, 1023), 0},
      {"ids run past the bytes", with_count(2, 7), -2},
      {"257 ids", with_count(257, 257 * 4), -2},
      {"256 ids", with_count(256, 256 * 4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AUDIO_PROTOCOL_NOTE note;
    EXPECT_EQ(DecodeControlNote(c.bytes.data(), c.bytes.size(), &note), c.want);
  }
}

TEST(AudioProtocol, EncodingRefusesSmallBuffers) {
  AUDIO_PROTOCOL_NOTE note;
  note.SetTextUtf8("abc");
  std::uint8_t out[64];
  std::size_t n = 0;
  // A 21-byte buffer cannot hold the head. The text "abc" needs 22 + 2 + 3 = 27 bytes, so 26 gives
  // -2.
  EXPECT_EQ(EncodeControlNote(note, out, 21, &n), -1);
  EXPECT_EQ(EncodeControlNote(note, out, 26, &n), -2);
  EXPECT_EQ(EncodeControlNote(note, out, 27, &n), 0);
  const std::uint32_t ids[3] = {1, 2, 3};
  note.SetIds(ids, 3);
  // Three ids replace the text part and need 22 + 3·4 = 34 bytes.
  EXPECT_EQ(EncodeControlNote(note, out, 33, &n), -2);
  EXPECT_EQ(EncodeControlNote(note, out, 34, &n), 0);
}

TEST(AudioProtocol, SpeechDatagrams) {
  const Bytes payload = {0x10, 0xAA, 0xBB};
  SpeechPacket packet;
  packet.user = 0x0A0B0C0D;
  packet.sequence = 9;
  packet.payload = payload.data();
  packet.payload_length = 3;
  std::uint8_t out[64];
  std::size_t n = 0;
  EXPECT_EQ(EncodeSpeechPacket(packet, out, 15, &n), -1);
  ASSERT_EQ(EncodeSpeechPacket(packet, out, sizeof out, &n), 0);
  EXPECT_EQ(Bytes(out, out + n), test_support::VoiceSpeechDatagram(0x0A0B0C0D, 9, payload));

  std::uint8_t got[8];
  SpeechPacket back;
  // On success the decoder returns the payload length, here 3.
  EXPECT_EQ(DecodeSpeechPacket(out, n, &back, got, sizeof got), 3);
  EXPECT_EQ(back.sequence, 9u);
  EXPECT_EQ(Bytes(got, got + 3), payload);
  EXPECT_EQ(DecodeSpeechPacket(out, 12, &back, got, sizeof got), -1);
  EXPECT_EQ(DecodeSpeechPacket(out, n - 1, &back, got, sizeof got), -2);  // says more than it holds
  EXPECT_EQ(DecodeSpeechPacket(out, n, &back, got, 2), -2);               // more than the buffer
}

TEST(AudioProtocol, PingDatagrams) {
  PingPacket ping{1, 2, 3};
  std::uint8_t out[15];
  std::size_t n = 0;
  // A ping is 15 bytes, so 14 is refused both when encoding and when decoding.
  EXPECT_EQ(EncodePingPacket(ping, out, 14, &n), -1);
  ASSERT_EQ(EncodePingPacket(ping, out, sizeof out, &n), 0);
  EXPECT_EQ(Bytes(out, out + n), test_support::VoicePingDatagram(1, 2, 3));
  PingPacket back;
  EXPECT_EQ(DecodePingPacket(out, 14, &back), -1);
  EXPECT_EQ(DecodePingPacket(out, 15, &back), 0);
  EXPECT_EQ(back.time_s, 3u);
}

}  // namespace
}  // namespace sonavel
