/*
 * Drives RespondToAuthChallenge with proxy challenge headers for a fixed host, user and request.
 * The first answer to a known scheme creates an HttpAuthState in context, which the caller then
 * owns. Meeting the same scheme again with that state means the last credentials were refused. A
 * Digest answer is taken apart with HttpParseAttributes, and its response is recomputed with
 * Md5Hex.
 */
#include "talk_base/http/http_auth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "talk_base/base/base64.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/http/http_attributes.h"

namespace talk_base {

namespace {

struct Answer {
  AuthChallengeResult result;
  std::string response;
  std::string scheme;
};

// The default password contains ':' to show that Basic keeps it intact after the "user:" prefix.
Answer Respond(const std::string& challenge, HttpAuthState*& context, const std::string& user = "alice",
               const std::string& password = "s3cr:et", const std::string& method = "GET",
               const std::string& uri = "/dir/index.html") {
  Answer a;
  a.result = RespondToAuthChallenge(challenge.data(), challenge.size(), "proxy:8080", method, uri, user,
                                    SecretText(password), context, a.response, a.scheme);
  return a;
}

TEST(HttpAuth, BasicAnswersOnceThenAsksForCredentials) {
  HttpAuthState* context = nullptr;
  const Answer first = Respond("Basic realm=\"proxy\"", context);
  // Ownership is taken right away, so the state is freed even if a later assertion stops the test.
  std::unique_ptr<HttpAuthState> owned(context);
  ASSERT_EQ(first.result, HAR_RESPONSE);
  EXPECT_EQ(first.scheme, "Basic");
  std::string encoded;
  // 13 is the length of "alice:s3cr:et".
  Base64Encode("alice:s3cr:et", 13, &encoded);
  EXPECT_EQ(first.response, "Basic " + encoded);
  ASSERT_NE(context, nullptr);

  EXPECT_EQ(Respond("Basic realm=\"proxy\"", context).result, HAR_CREDENTIALS);  // the password was refused
  // A challenge of a different scheme than the held state is ignored, not answered.
  EXPECT_EQ(Respond("Digest realm=\"x\"", context).result, HAR_IGNORE);         // another scheme's challenge
}

TEST(HttpAuth, MissingUserOrUnknownScheme) {
  HttpAuthState* context = nullptr;
  // The scheme name is matched without regard to case. An empty user for Basic or Digest asks for
  // credentials, while an unknown scheme is ignored.
  EXPECT_EQ(Respond("basic realm=x", context, "").result, HAR_CREDENTIALS);
  EXPECT_EQ(Respond("Digest realm=x", context, "").result, HAR_CREDENTIALS);
  EXPECT_EQ(Respond("Bearer realm=x", context).result, HAR_IGNORE);
  // The Windows-only schemes cannot be met on this platform.
  EXPECT_EQ(Respond("Negotiate YIIBhwYGKwYBBQUCoA==", context).result, HAR_IGNORE);
  EXPECT_EQ(Respond("NTLM", context).result, HAR_IGNORE);
  // None of these calls created any state.
  EXPECT_EQ(context, nullptr);
}

TEST(HttpAuth, DigestWithQopFollowsTheDigestFormula) {
  HttpAuthState* context = nullptr;
  // The challenge offers auth and auth-int, and the answer picks auth.
  const Answer a = Respond(
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
      context, "Mufasa", "Circle Of Life");
  std::unique_ptr<HttpAuthState> owned(context);
  ASSERT_EQ(a.result, HAR_RESPONSE);
  ASSERT_EQ(a.response.rfind("Digest ", 0), 0u);
  HeaderParamList fields;
  // 7 skips the "Digest " prefix checked above.
  HttpParseAttributes(a.response.data() + 7, a.response.size() - 7, &fields);
  std::string value, cnonce, response;
  ASSERT_TRUE(HttpHasAttribute(fields, "username", &value));
  EXPECT_EQ(value, "Mufasa");
  ASSERT_TRUE(HttpHasAttribute(fields, "uri", &value));
  EXPECT_EQ(value, "/dir/index.html");
  ASSERT_TRUE(HttpHasAttribute(fields, "qop", &value));
  EXPECT_EQ(value, "auth");
  ASSERT_TRUE(HttpHasAttribute(fields, "nc", &value));
  // The first use of a nonce is counted as 00000001.
  EXPECT_EQ(value, "00000001");
  ASSERT_TRUE(HttpHasAttribute(fields, "opaque", &value));
  EXPECT_EQ(value, "5ccc069c403ebaf9f0171e9517f40e41");
  ASSERT_TRUE(HttpHasAttribute(fields, "cnonce", &cnonce));
  EXPECT_EQ(cnonce.size(), 32u);
  ASSERT_TRUE(HttpHasAttribute(fields, "response", &response));
  // HA1 of the published example is 939e7578ed9e3c518a452acee763bce9.
  EXPECT_EQ(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life"), "939e7578ed9e3c518a452acee763bce9");
  const std::string ha2 = Md5Hex("GET:/dir/index.html");
  // With qop the response is MD5 of HA1:nonce:nc:cnonce:qop:HA2, where HA2 is MD5 of method:uri.
  EXPECT_EQ(response, Md5Hex("939e7578ed9e3c518a452acee763bce9:dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:" +
                             cnonce + ":auth:" + ha2));
}

TEST(HttpAuth, DigestWithoutQopUsesTheNonceAlone) {
  HttpAuthState* context = nullptr;
  const Answer a = Respond("Digest realm=\"r\", nonce=\"n\"", context, "u", "p", "POST", "/x");
  std::unique_ptr<HttpAuthState> owned(context);
  ASSERT_EQ(a.result, HAR_RESPONSE);
  // Without qop the response is MD5 of HA1:nonce:HA2. The exact string also shows the field order
  // and that qop, nc and cnonce are left out.
  const std::string want_digest = Md5Hex(Md5Hex("u:r:p") + ":n:" + Md5Hex("POST:/x"));
  EXPECT_EQ(a.response, "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/x\", response=\"" + want_digest + "\"");
}

}  // namespace
}  // namespace talk_base
