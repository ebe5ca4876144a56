/*
 * Runs a libcrypto hash through one reusable context. The constructor and each Finish set the
 * context up for the algorithm, and Update feeds it. A failure at any step clears ok_, after which
 * Update does nothing and Finish returns 0.
 */
#include "talk_base/crypto/EvpDigest.h"

#include <openssl/evp.h>

namespace talk_base {

EvpDigest::EvpDigest(const evp_md_st* algorithm, std::size_t size)
    : algorithm_(algorithm), context_(EVP_MD_CTX_new()), size_(size) {
  ok_ = Start();
}

EvpDigest::~EvpDigest() { EVP_MD_CTX_free(context_); }

bool EvpDigest::Start() {
  return context_ != nullptr && algorithm_ != nullptr && EVP_DigestInit_ex(context_, algorithm_, nullptr) == 1;
}

void EvpDigest::Update(const void* data, std::size_t length) {
  if (ok_ && length > 0) ok_ = EVP_DigestUpdate(context_, data, length) == 1;
}

std::size_t EvpDigest::Finish(void* buffer, std::size_t capacity) {
  // Refusing a short buffer before EVP_DigestFinal_ex keeps the running digest intact.
  if (!ok_ || buffer == nullptr || capacity < size_) return 0;
  unsigned int written = 0;
  const bool done = EVP_DigestFinal_ex(context_, static_cast<unsigned char*>(buffer), &written) == 1;
  EVP_MD_CTX_reset(context_);  // clears the finished state before it is set up again
  ok_ = Start();
  return done ? written : 0;
}

}  // namespace talk_base
