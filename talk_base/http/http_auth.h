// Answers an authentication challenge (Basic, Digest) from a server or proxy. The
// Windows-only schemes (Negotiate, NTLM) are not available here and are ignored.
#pragma once

#include <cstddef>
#include <string>

#include "talk_base/base/SecretText.h"

namespace talk_base {

// Lives across the challenges of one exchange; the caller owns and deletes it.
class HttpAuthState {
 public:
  explicit HttpAuthState(const std::string& scheme) : scheme_(scheme) {}
  virtual ~HttpAuthState() = default;
  const std::string& scheme() const { return scheme_; }

 private:
  std::string scheme_;  // as read from the challenge
};

enum AuthChallengeResult : int { HAR_RESPONSE = 0, HAR_IGNORE = 1, HAR_CREDENTIALS = 2, HAR_ERROR = 3 };

// On HAR_RESPONSE, response holds a complete header value. The context is created on the
// first answer and must be handed back on every later challenge of the same exchange;
// Basic and Digest never answer twice, so a refused password ends there. server is the
// peer's address as text (host:port), which only the Windows-only schemes would use.
AuthChallengeResult RespondToAuthChallenge(const char* challenge, std::size_t length, const std::string& server,
                                           const std::string& method, const std::string& uri,
                                           const std::string& username, const SecretText& password,
                                           HttpAuthState*& context, std::string& response, std::string& scheme);

}  // namespace talk_base
