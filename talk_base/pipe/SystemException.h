// An Exception for a failed system call: the description, the system's text for the
// error number and the number itself.
#pragma once

#include <string>

#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/StringStorage.h"

namespace talk_base {

class SystemException : public Exception {
 public:
  // The number of the calling thread's last failure (errno, as a Windows number).
  SystemException();
  explicit SystemException(int error_code);
  explicit SystemException(const std::string& description);
  SystemException(const std::string& description, int error_code);

  // "<text> (error code <n>)", or "Error code <n>" for a number without text.
  const char16_t* getSystemErrorDescription() const { return system_text_.getString(); }
  int getErrorCode() const { return error_code_; }

 private:
  void build(const std::string& description);

  StringStorage system_text_;
  int error_code_;
};

}  // namespace talk_base
