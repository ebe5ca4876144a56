// A StringStorage made from UTF-8 bytes, as the pipe strings arrive.
#pragma once

#include <string_view>

#include "talk_base/pipe/StringStorage.h"

namespace talk_base {

class UnicodeStringStorage : public StringStorage {
 public:
  UnicodeStringStorage() = default;
  explicit UnicodeStringStorage(std::string_view utf8) { fromUtf8(utf8); }
  void fromUtf8(std::string_view utf8);
};

}  // namespace talk_base
