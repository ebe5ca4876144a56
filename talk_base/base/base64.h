// Base64 with the standard alphabet and padding, no line breaks; the decoder is strict.
#pragma once

#include <cstddef>
#include <string>

namespace talk_base {

void Base64Encode(const void* bytes, std::size_t length, std::string* out);
// False for missing padding, white space or any other character, non-zero trailing bits
// or data after the padding; the bytes decoded before the fault stay in out.
bool Base64Decode(std::string* out, const char* text, std::size_t length);

}  // namespace talk_base
