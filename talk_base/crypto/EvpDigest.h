// A MessageDigest over one of libcrypto's hash algorithms; Md5Digest and Sha1Digest pick it.
#pragma once

#include "talk_base/crypto/MessageDigest.h"

struct evp_md_ctx_st;
struct evp_md_st;

namespace talk_base {

class EvpDigest : public MessageDigest {
 public:
  ~EvpDigest() override;
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;

  std::size_t Size() const override { return size_; }
  void Update(const void* data, std::size_t length) override;
  std::size_t Finish(void* buffer, std::size_t capacity) override;

 protected:
  EvpDigest(const evp_md_st* algorithm, std::size_t size);

 private:
  bool Start();

  const evp_md_st* algorithm_;  // static tables of libcrypto, never freed
  evp_md_ctx_st* context_;
  std::size_t size_;
  bool ok_ = false;  // false when libcrypto refused the algorithm: every Finish gives 0
};

}  // namespace talk_base
