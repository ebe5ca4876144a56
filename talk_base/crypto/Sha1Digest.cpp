#include "talk_base/crypto/Sha1Digest.h"

#include "talk_base/crypto/OpenSslCalls.h"

namespace talk_base {

Sha1Digest::Sha1Digest() : EvpDigest(OpenSslLoaded() ? ossl::EVP_sha1() : nullptr, kSize) {}

}  // namespace talk_base
