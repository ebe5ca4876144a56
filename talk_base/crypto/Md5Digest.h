// MD5 as a MessageDigest: 16 bytes.
#pragma once

#include "talk_base/crypto/EvpDigest.h"

namespace talk_base {

class Md5Digest : public EvpDigest {
 public:
  static constexpr std::size_t kSize = 16;
  Md5Digest();
};

}  // namespace talk_base
