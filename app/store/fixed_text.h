// Fixed-width text fields of the store's records: a text may fill its field without a
// terminating zero, so readers bound it by the width and writers cut it to the width.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

template <std::size_t N>
std::string FixedText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Zero-fills the rest of the field; a null text leaves it empty.
template <std::size_t N>
void SetFixedText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  if (text != nullptr) std::memcpy(field, text, strnlen(text, N));
}
