/*
 * Converts UTF-8 bytes to UTF-16 and stores them through setString.
 */
#include "talk_base/pipe/UnicodeStringStorage.h"

#include "talk_base/base/text_conversion.h"

namespace talk_base {

void UnicodeStringStorage::fromUtf8(std::string_view utf8) { setString(Utf8ToUtf16(utf8).c_str()); }

}  // namespace talk_base
