#include "talk_base/pipe/Utf8StringStorage.h"

#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/Exception.h"

namespace talk_base {

Utf8StringStorage::Utf8StringStorage(const StringStorage& text) {
  // The whole unit array, terminating zero included, as the pipe string needs it.
  const std::string bytes = Utf16ToUtf8(text.getString(), text.getLength() + 1);
  if (bytes.empty()) throw Exception(u"Cannot convert a string to the UTF8 format");
  bytes_.assign(bytes.begin(), bytes.end());
}

std::string WideToUtf8String(const std::u16string& text) { return Utf16ToUtf8(text); }

}  // namespace talk_base
