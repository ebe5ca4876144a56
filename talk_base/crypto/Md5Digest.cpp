#include "talk_base/crypto/Md5Digest.h"

#include "talk_base/crypto/OpenSslCalls.h"

namespace talk_base {

Md5Digest::Md5Digest() : EvpDigest(OpenSslLoaded() ? ossl::EVP_md5() : nullptr, kSize) {}

}  // namespace talk_base
