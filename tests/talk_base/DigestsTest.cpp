/*
 * Checks the digest lookup and the MD5 object. Named digests reproduce known hex results, and
 * names must match exactly, case included. Finish refuses a buffer shorter than the digest without
 * losing state, and a successful Finish starts the digest over.
 */
#include "talk_base/crypto/digests.h"

#include <gtest/gtest.h>

#include <string>

#include "talk_base/base/hex_encoding.h"
#include "talk_base/crypto/Md5Digest.h"

namespace talk_base {
namespace {

// Concatenates times copies of s, giving the repeated inputs of the longer vectors.
std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

TEST(Digests, MatchThePublishedTestVectors) {
  struct Case {
    const char* name;
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      // The MD5 test suite.
      {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"md5", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"md5", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"md5", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"md5", Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
      // SHA-1 test cases.
      {"sha-1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha-1", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"sha-1", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"sha-1", Repeat("0123456701234567012345670123456701234567012345670123456701234567", 10),
       "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
  };
  for (const Case& c : cases) {
    // Only the first 20 input characters go into the trace, since one input is a million bytes.
    SCOPED_TRACE(std::string(c.name) + " of " + c.input.substr(0, 20));
    EXPECT_EQ(ComputeDigestHex(c.name, c.input), c.hex);
  }
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Digests, NamesAreExactAndCaseSensitive) {
  // Each name differs only in case or spelling from an accepted one, or is empty, and must give no
  // digest.
  for (const char* bad : {"MD5", "Md5", "sha1", "SHA-1", "sha-256", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CreateDigest(bad), nullptr);
    // The output-parameter form must report failure and leave out unchanged; the returning form
    // gives an empty string.
    std::string out = "untouched";
    EXPECT_FALSE(ComputeDigestHex(bad, "abc", &out));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(ComputeDigestHex(bad, "abc"), "");
  }
  ASSERT_NE(CreateDigest("md5"), nullptr);
  EXPECT_EQ(CreateDigest("md5")->Size(), 16u);
  EXPECT_EQ(CreateDigest("sha-1")->Size(), 20u);
}

TEST(Digests, FinishNeedsRoomAndThenStartsOver) {
  Md5Digest md5;
  md5.Update("ab", 2);
  unsigned char small[15] = {};
  // 15 bytes is one short of MD5's 16, so Finish returns 0 and keeps the running state.
  EXPECT_EQ(md5.Finish(small, sizeof(small)), 0u);
  md5.Update("c", 1);  // the running digest survived the refused Finish
  unsigned char out[16];
  ASSERT_EQ(md5.Finish(out, sizeof(out)), 16u);
  EXPECT_EQ(HexEncode(out, 16), "900150983cd24fb0d6963f7d28e17f72");
  // A second Finish with nothing added gives the empty-input digest, showing that the first Finish
  // reset the state.
  ASSERT_EQ(md5.Finish(out, sizeof(out)), 16u);
  EXPECT_EQ(HexEncode(out, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace talk_base
