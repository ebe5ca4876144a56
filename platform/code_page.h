// GBK bytes (code page 936) for the few callers that must speak them, through iconv.
// The plain forms never fail: what cannot be converted becomes a replacement, so the
// result is defined. The checked forms are for names from outside, where a replacement
// would quietly name another file.
#pragma once

#include <string>
#include <string_view>

#include "platform/Status.h"

namespace platform {

// A character GBK lacks, or a byte that is not valid UTF-8, becomes '?'.
std::string Utf8ToGbk(std::string_view utf8);
// A byte sequence that is not valid GBK becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// GBK to UTF-8, refused (kErrorNoUnicodeTranslation, with the offset) at the first byte
// sequence GBK does not map, a sequence cut at the end included.
Result<std::string> GbkToUtf8Checked(std::string_view gbk);
// The text itself when it is well-formed UTF-8 (no overlong form, surrogate or value
// past U+10FFFF), else refused the same way.
Result<std::string> Utf8Checked(std::string_view utf8);

}  // namespace platform
