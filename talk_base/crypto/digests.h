// Digests made by name ("md5", "sha-1") and their lower-case hexadecimal text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "talk_base/crypto/MessageDigest.h"

namespace talk_base {

// Exactly "md5" or "sha-1" (case matters); null for any other name.
std::unique_ptr<MessageDigest> CreateDigest(std::string_view name);
std::string ComputeDigestHex(MessageDigest* digest, std::string_view input);
// False (output untouched) for an unknown name.
bool ComputeDigestHex(std::string_view name, std::string_view input, std::string* out);
// Empty for an unknown name.
std::string ComputeDigestHex(std::string_view name, std::string_view input);
std::string Md5Hex(std::string_view input);

}  // namespace talk_base
