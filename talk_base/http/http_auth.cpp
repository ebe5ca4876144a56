/*
 * HTTP authentication challenges are answered for the Basic and Digest schemes. The challenge is
 * parsed into attributes, and the first attribute's name is taken as the scheme. The caller's
 * context pointer records that an answer was already given. Text that holds the password is built
 * in ScratchBuffer, which zeroes its bytes when it is destroyed.
 */
#include "talk_base/http/http_auth.h"

#include <ctime>
#include <vector>

#include "talk_base/base/base64.h"
#include "talk_base/crypto/digests.h"
#include "talk_base/http/http_attributes.h"
#include "talk_base/http/http_common.h"

namespace talk_base {
namespace {

// A heap buffer for text that holds a password: zeroed before it is freed.
class ScratchBuffer {
 public:
  ~ScratchBuffer() {
    // The writes go through a volatile pointer so the compiler cannot drop them as dead stores.
    volatile char* p = bytes_.data();
    for (std::size_t i = 0; i < bytes_.size(); ++i) p[i] = 0;
  }
  void Append(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  void Append(const SecretText& secret) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + secret.GetLength());
    if (secret.GetLength() > 0) secret.CopyTo(bytes_.data() + at, false);
  }
  std::string_view view() const { return std::string_view(bytes_.data(), bytes_.size()); }

 private:
  std::vector<char> bytes_;  // the secret goes in last, so no reallocation leaves a copy of it
};

AuthChallengeResult AnswerBasic(const std::string& scheme, const std::string& username, const SecretText& password,
                                HttpAuthState*& context, std::string& response) {
  // A context that is already set means this exchange was answered once. A repeated challenge then
  // returns HAR_CREDENTIALS instead of sending the same password again.
  if (context != nullptr || username.empty()) return HAR_CREDENTIALS;
  context = new HttpAuthState(scheme);
  ScratchBuffer plain;
  plain.Append(username + ":");
  plain.Append(password);
  std::string encoded;
  // The response is the Base64 of "username:password".
  Base64Encode(plain.view().data(), plain.view().size(), &encoded);
  response = scheme + " " + encoded;
  return HAR_RESPONSE;
}

AuthChallengeResult AnswerDigest(const std::string& scheme, const HeaderParamList& args, const std::string& method,
                                 const std::string& uri, const std::string& username, const SecretText& password,
                                 HttpAuthState*& context, std::string& response) {
  if (context != nullptr || username.empty()) return HAR_CREDENTIALS;
  context = new HttpAuthState(scheme);
  // The client nonce is the MD5 hex of the current time in seconds.
  const std::string cnonce = Md5Hex(std::to_string(static_cast<long long>(std::time(nullptr))));
  // The nonce count is always 1, because each context answers only once.
  const std::string count = "00000001";
  std::string realm, nonce, qop, opaque;
  HttpHasAttribute(args, "realm", &realm);
  HttpHasAttribute(args, "nonce", &nonce);
  // A missing realm or nonce is left empty.
  const bool has_qop = HttpHasAttribute(args, "qop", &qop);
  const bool has_opaque = HttpHasAttribute(args, "opaque", &opaque);

  std::string ha1;
  {
    ScratchBuffer a1;
    a1.Append(username + ":" + realm + ":");
    a1.Append(password);
    // HA1 = MD5(username:realm:password). The buffer's scope ends here, so the plain text is
    // zeroed right after hashing.
    ha1 = Md5Hex(a1.view());
  }
  const std::string ha2 = Md5Hex(method + ":" + uri);
  std::string middle;
  if (has_qop) {
    // qop is answered as "auth" whatever list the server offered.
    qop = "auth";
    middle = nonce + ":" + count + ":" + cnonce + ":" + qop;
  } else {
    middle = nonce;
  }
  // response = MD5(HA1:nonce:nc:cnonce:qop:HA2) when qop is present, and MD5(HA1:nonce:HA2)
  // without it.
  const std::string digest = Md5Hex(ha1 + ":" + middle + ":" + ha2);

  response = scheme + " username=" + HttpQuote(username) + ", realm=" + HttpQuote(realm) +
             ", nonce=" + HttpQuote(nonce) + ", uri=" + HttpQuote(uri);
  // qop and nc are sent unquoted.
  if (has_qop) response += ", qop=" + qop + ", nc=" + count + ", cnonce=" + HttpQuote(cnonce);
  response += ", response=\"" + digest + "\"";
  if (has_opaque) response += ", opaque=" + HttpQuote(opaque);
  return HAR_RESPONSE;
}

}  // namespace

AuthChallengeResult RespondToAuthChallenge(const char* challenge, std::size_t length, const std::string& /*server*/,
                                           const std::string& method, const std::string& uri,
                                           const std::string& username, const SecretText& password,
                                           HttpAuthState*& context, std::string& response, std::string& scheme) {
  HeaderParamList args;
  HttpParseAttributes(challenge, length, &args);
  // For "Digest realm=\"x\", nonce=\"y\"", the space ends the first name, so scheme becomes
  // "Digest" with no value.
  HttpHasNthAttribute(args, 0, &scheme, nullptr);
  // A context made for a different scheme is not answered.
  if (context != nullptr && context->scheme() != scheme) return HAR_IGNORE;
  if (HttpEqualNoCase(scheme, "basic")) return AnswerBasic(scheme, username, password, context, response);
  if (HttpEqualNoCase(scheme, "digest")) {
    return AnswerDigest(scheme, args, method, uri, username, password, context, response);
  }
  // Negotiate and NTLM need the Windows security interface; without it they cannot be met.
  return HAR_IGNORE;
}

}  // namespace talk_base
