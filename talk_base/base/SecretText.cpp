#include "talk_base/base/SecretText.h"

#include <cstring>

namespace talk_base {

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    Wipe();
    text_ = other.text_;
  }
  return *this;
}

void SecretText::CopyTo(char* buffer, bool nul_terminate) const {
  std::memcpy(buffer, text_.data(), text_.size());
  if (nul_terminate) buffer[text_.size()] = '\0';
}

void SecretText::Wipe() {
  // volatile writes, so the compiler cannot drop them as dead stores
  volatile char* p = text_.data();
  for (std::size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  text_.clear();
}

}  // namespace talk_base
