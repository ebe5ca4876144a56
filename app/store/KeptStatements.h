// Statements compiled once on a connection their holder keeps open, found again by their
// SQL text, so that a connection used over and over skips the compile.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/store/CppSQLite3DB.h"

class KeptStatements {
 public:
  // The statement for sql, compiled on db the first time; a failing compile raises and
  // keeps nothing. Always the same db for one holder: Clear() before it changes.
  CppSQLite3Statement& Compiled(CppSQLite3DB& db, const char* sql) {
    auto it = statements_.find(std::string_view(sql));  // no copy of the text to look it up
    if (it == statements_.end()) it = statements_.emplace(sql, db.compileStatement(sql)).first;
    return it->second;  // map nodes never move: a reference outlives later compiles
  }
  // Finalizes them all; the holder calls it before its connection closes.
  void Clear() { statements_.clear(); }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, CppSQLite3Statement, TextHash, std::equal_to<>> statements_;
};
