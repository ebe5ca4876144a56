/*
 * Joins the stored message, the error code in brackets and the system's text for that code into
 * one readable line.
 */
#include "app/services/OvSocketException.h"

#include "talk_base/base/system_error_text.h"

std::string OvSocketException::GetDescription() const {
  return message_ + "[" + std::to_string(error_code_) + "]: " + talk_base::SystemErrorText(error_code_);
}
