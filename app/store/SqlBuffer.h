// One text formatted with SQLite's printf, for statements the program makes itself and
// for log lines. A value from outside is bound to a statement, never formatted in.
#pragma once

class SqlBuffer {
 public:
  SqlBuffer() = default;
  SqlBuffer(const SqlBuffer&) = delete;
  SqlBuffer& operator=(const SqlBuffer&) = delete;
  ~SqlBuffer() { clear(); }

  // Replaces the text; null only when SQLite runs out of memory.
  const char* format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void clear();
  const char* text() const { return text_; }
  operator const char*() const { return text_; }  // NOLINT: passed where the text is expected

 private:
  char* text_ = nullptr;  // from SQLite's allocator, owned
};
