// The exception of the Windows utility classes: a wide message, thrown by value. Pipes,
// streams and their threads throw and catch it inside their own layer.
#pragma once

#include <string>

#include "talk_base/pipe/StringStorage.h"

namespace talk_base {

class Exception {
 public:
  Exception() = default;
  explicit Exception(const char16_t* message) : message_(message) {}
  // Our own texts are narrow UTF-8.
  explicit Exception(const std::string& message);
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  virtual ~Exception() = default;

  const char16_t* getMessage() const { return message_.getString(); }
  std::string getMessageUtf8() const;

 protected:
  StringStorage message_;
};

}  // namespace talk_base
