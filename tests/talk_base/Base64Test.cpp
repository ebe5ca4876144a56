/*
 * Checks Base64Encode and Base64Decode against the RFC 4648 test vectors and one string holding
 * NUL and high bytes. Outputs start as "stale" to show both calls replace the string instead of
 * adding to it. The strict cases show decoding fails on missing padding, stray bits, whitespace or
 * foreign characters. In each failed case, out still holds the bytes decoded before the fault.
 */
#include "talk_base/base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace talk_base {
namespace {

TEST(Base64, EncodesAndDecodesThePublishedVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\xFE", 3), "AP/+"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(encoded);
    std::string out = "stale";
    Base64Encode(plain.data(), plain.size(), &out);
    EXPECT_EQ(out, encoded);
    std::string back = "stale";
    EXPECT_TRUE(Base64Decode(&back, encoded.data(), encoded.size()));
    EXPECT_EQ(back, plain);
  }
}

TEST(Base64, DecoderIsStrict) {
  struct Case {
    const char* what;
    std::string text;
    std::string decoded_before_fault;
  };
  const Case cases[] = {
      {"no padding", "QQ", "A"},
      {"one pad missing", "QUI", "AB"},
      {"low bits of the last letter set", "QR==", "A"},
      {"data after the padding", "QQ==QQ==", "A"},
      {"letter after a pad", "QQ=A", "A"},
      {"line break", "Zm9v\nYmFy", "foo"},
      {"space", "Zm9v YmFy", "foo"},
      {"trailing space", "Zm9v ", "foo"},
      {"foreign character", "Zm9*", "fo"},
      {"lone letter", "Zm9vY", "foo"},
      {"pad too early", "Q===", ""},
      {"only pads", "====", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_FALSE(Base64Decode(&out, c.text.data(), c.text.size()));
    EXPECT_EQ(out, c.decoded_before_fault);
  }
}

}  // namespace
}  // namespace talk_base
