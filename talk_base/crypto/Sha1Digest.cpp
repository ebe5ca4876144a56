/*
 * Pairs libcrypto's SHA-1 algorithm with its 20-byte length for EvpDigest.
 */
#include "talk_base/crypto/Sha1Digest.h"

#include <openssl/evp.h>

namespace talk_base {

Sha1Digest::Sha1Digest() : EvpDigest(EVP_sha1(), kSize) {}

}  // namespace talk_base
