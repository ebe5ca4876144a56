/*
 * Converts the message between narrow UTF-8 and the stored wide text, on construction and on
 * request.
 */
#include "talk_base/pipe/Exception.h"

#include "talk_base/base/text_conversion.h"

namespace talk_base {

Exception::Exception(const std::string& message) : message_(Utf8ToUtf16(message).c_str()) {}

std::string Exception::getMessageUtf8() const { return Utf16ToUtf8(message_.getString()); }

}  // namespace talk_base
