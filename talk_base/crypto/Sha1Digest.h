// SHA-1 as a MessageDigest: 20 bytes.
#pragma once

#include "talk_base/crypto/EvpDigest.h"

namespace talk_base {

class Sha1Digest : public EvpDigest {
 public:
  static constexpr std::size_t kSize = 20;
  Sha1Digest();
};

}  // namespace talk_base
