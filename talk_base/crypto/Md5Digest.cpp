/*
 * Pairs libcrypto's MD5 algorithm with its 16-byte length for EvpDigest.
 */
#include "talk_base/crypto/Md5Digest.h"

#include <openssl/evp.h>

namespace talk_base {

Md5Digest::Md5Digest() : EvpDigest(EVP_md5(), kSize) {}

}  // namespace talk_base
