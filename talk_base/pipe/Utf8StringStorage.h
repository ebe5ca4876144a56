// The UTF-8 copy of a StringStorage, terminating zero included: what a pipe string
// carries, and what the pipe threads post to other threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "talk_base/pipe/StringStorage.h"

namespace talk_base {

class Utf8StringStorage {
 public:
  // Throws Exception "Cannot convert a string to the UTF8 format" on failure.
  explicit Utf8StringStorage(const StringStorage& text);
  Utf8StringStorage(const Utf8StringStorage&) = default;
  Utf8StringStorage& operator=(const Utf8StringStorage&) = default;

  const char* getString() const { return bytes_.data(); }
  // The byte count: the UTF-8 length plus one for the terminating zero.
  std::size_t getSize() const { return bytes_.size(); }

 private:
  std::vector<char> bytes_;  // never empty: at least the terminating zero
};

// A wide text as UTF-8 (names and paths for the store, the voice and assistance code).
std::string WideToUtf8String(const std::u16string& text);

}  // namespace talk_base
