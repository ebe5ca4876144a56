// GBK bytes (code page 936) for the few callers that must speak them, through iconv.
// Never fails: what cannot be converted becomes a replacement, so the result is defined.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A character GBK lacks, or a byte that is not valid UTF-8, becomes '?'.
std::string Utf8ToGbk(std::string_view utf8);
// A byte sequence that is not valid GBK becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace platform
