/*
 * Formats system error numbers into StringStorage texts; formatSystemError nests the result of
 * getLastErrorText inside a prefix.
 */
#include "talk_base/pipe/system_error_format.h"

#include <string>

#include "talk_base/base/system_error_text.h"
#include "talk_base/base/text_conversion.h"

namespace talk_base {

void getLastErrorText(StringStorage* out, unsigned code) {
  const std::string text = SystemErrorText(static_cast<int>(code));
  if (text.empty()) {
    out->formatText("<<Cannot get text error describing>> (%u)", code);
  } else {
    out->formatText("%s\r\n (%u)", text.c_str(), code);
  }
}

void formatSystemError(const char16_t* prefix, StringStorage* out, unsigned code) {
  StringStorage error_text;
  getLastErrorText(&error_text, code);
  // Both parts go back to UTF-8 because formatText takes UTF-8 %s arguments; prefix "P" and code 2
  // with text "T" give "P (T", a line break, then " (2))".
  out->formatText("%s (%s)", Utf16ToUtf8(prefix).c_str(), Utf16ToUtf8(error_text.getString()).c_str());
}

}  // namespace talk_base
