#include "app/services/OvSocketException.h"

#include "talk_base/logging.h"

std::string OvSocketException::GetDescription() const {
  return message_ + "[" + std::to_string(error_code_) + "]: " + talk_base::SystemErrorText(error_code_);
}
