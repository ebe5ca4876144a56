// A wide (UTF-16) text that always ends in one zero unit, with printf-style formatting:
// the string holder of the Windows utility classes and their pipes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talk_base {

// Not thread-safe; owned by one thread at a time.
class StringStorage {
 public:
  StringStorage();
  explicit StringStorage(const char16_t* text);
  StringStorage(const StringStorage& other);
  StringStorage& operator=(const StringStorage& other);
  virtual ~StringStorage() = default;

  // A null pointer counts as the empty text.
  virtual void setString(const char16_t* text);
  const char16_t* getString() const { return units_.data(); }
  std::size_t getLength() const { return units_.size() - 1; }
  bool isEmpty() const { return getLength() == 0; }
  // printf-style. The format and its %s arguments are UTF-8 (our narrow text); the
  // result is held as UTF-16 and replaces the former text.
  void formatText(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Drops every unit of the text found among chars[0..count).
  void removeChars(const char16_t* chars, std::size_t count);
  // Removes count units at start; throws Exception when they run past the end.
  void remove(std::size_t start, std::size_t count);
  void removeLastChar();

 private:
  std::vector<char16_t> units_;  // the text and one terminating zero: never empty
};

}  // namespace talk_base
