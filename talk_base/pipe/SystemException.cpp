/*
 * Builds the two texts of a system exception from a description and an error number: the system's
 * text for the number, made one line, and the full message. Each constructor fixes the number
 * first, from errno when none is given, and then calls build.
 */
#include "talk_base/pipe/SystemException.h"

#include <cerrno>

#include "platform/error_numbers.h"
#include "talk_base/base/logging.h"
#include "talk_base/base/system_error_text.h"
#include "talk_base/base/text_conversion.h"

namespace talk_base {
namespace {

// The system's text on one line, without its final full stop.
std::string OneLineText(int code) {
  // Carriage returns, line feeds and tabs are dropped rather than replaced, so a text ending in a
  // full stop and a line break loses both once the full stop is cut.
  std::string text;
  for (char c : SystemErrorText(code)) {
    if (c != '\r' && c != '\n' && c != '\t') text += c;
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

SystemException::SystemException() : error_code_(platform::SystemErrorFromErrno(errno)) { build(std::string()); }

SystemException::SystemException(int error_code) : error_code_(error_code) { build(std::string()); }

SystemException::SystemException(const std::string& description)
    : error_code_(platform::SystemErrorFromErrno(errno)) {
  build(description);
}

SystemException::SystemException(const std::string& description, int error_code) : error_code_(error_code) {
  build(description);
}

void SystemException::build(const std::string& description) {
  const std::string text = OneLineText(error_code_);
  const std::string system = text.empty() ? "Error code " + std::to_string(error_code_)
                                          : text + " (error code " + std::to_string(error_code_) + ")";
  system_text_.setString(Utf8ToUtf16(system).c_str());
  std::string message;
  if (!description.empty()) {
    // Example: description "Cannot open" with number 5 and system text T gives "Cannot open
    // (system error: T (error code 5))". A number of 0 still gets this system part when a
    // description is present.
    message = description + " (system error: " + system + ")";
  } else if (error_code_ != 0) {
    message = system;
  } else {
    message = "Thrown a system exception but the program cannot identify the corresponding system error.";
  }
  message_.setString(Utf8ToUtf16(message).c_str());
}

}  // namespace talk_base
