/*
 * Creates a digest from its name and hashes one whole input into hex text. The name-based forms
 * create a digest, feed it the input, and pass the bytes Finish wrote to HexEncode.
 */
#include "talk_base/crypto/digests.h"

#include <vector>

#include "talk_base/base/hex_encoding.h"
#include "talk_base/crypto/Md5Digest.h"
#include "talk_base/crypto/Sha1Digest.h"

namespace talk_base {

std::unique_ptr<MessageDigest> CreateDigest(std::string_view name) {
  if (name == "md5") return std::make_unique<Md5Digest>();
  if (name == "sha-1") return std::make_unique<Sha1Digest>();
  return nullptr;
}

std::string ComputeDigestHex(MessageDigest* digest, std::string_view input) {
  digest->Update(input.data(), input.size());
  std::vector<unsigned char> bytes(digest->Size());
  // The buffer is exactly Size() bytes, so Finish cannot refuse for capacity. If it still returns
  // 0, only those 0 bytes go to HexEncode.
  const std::size_t n = digest->Finish(bytes.data(), bytes.size());
  return HexEncode(bytes.data(), n);
}

bool ComputeDigestHex(std::string_view name, std::string_view input, std::string* out) {
  std::unique_ptr<MessageDigest> digest = CreateDigest(name);
  if (!digest) return false;
  *out = ComputeDigestHex(digest.get(), input);
  return true;
}

std::string ComputeDigestHex(std::string_view name, std::string_view input) {
  std::string text;
  ComputeDigestHex(name, input, &text);
  return text;
}

std::string Md5Hex(std::string_view input) { return ComputeDigestHex("md5", input); }

}  // namespace talk_base
