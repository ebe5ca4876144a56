// A password or similar secret: it tells its length and copies its characters into a
// caller's buffer, and wipes its storage when it changes or goes away. It has no
// stream output, so it cannot end up in a log line by accident.
#pragma once

#include <cstddef>
#include <string>

namespace talk_base {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(const std::string& text) : text_(text) {}
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText& operator=(const SecretText& other);
  ~SecretText() { Wipe(); }

  std::size_t GetLength() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Copies GetLength() characters, and a NUL after them when asked; the buffer must
  // hold them.
  void CopyTo(char* buffer, bool nul_terminate) const;

 private:
  void Wipe();
  std::string text_;
};

}  // namespace talk_base
