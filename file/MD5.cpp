/*
 * Computes the MD5 value of a buffer with the base library into the 16-byte array, zeroing it if
 * Finish yields other than 16 bytes, and hex-encodes it.
 */
#include "file/MD5.h"

#include "talk_base/base/hex_encoding.h"
#include "talk_base/crypto/Md5Digest.h"

void MD5::Digest(const void* buffer, std::size_t length) {
  talk_base::Md5Digest digest;
  digest.Update(buffer, length);
  if (digest.Finish(bytes_.data(), bytes_.size()) != kSize) Reset();
}

std::string MD5::ToHexString() const { return talk_base::HexEncode(bytes_.data(), bytes_.size()); }
