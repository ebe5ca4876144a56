// Tables of a shared library's functions, filled the first time a road needs the library
// instead of by the loader at every start: a library on the link line is loaded and
// relocated whether the run uses it or not. OpenSslCalls.h, ZlibCalls.h and the store's
// SqliteCalls.h are such tables; LoadLibraryCalls fills one.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/shared_library.h"

namespace talk_base {

// Opens the library by file name; null after logging "<what> unavailable: <reason>".
platform::SharedLibrary OpenLibraryForCalls(const char* file_name, const char* what);

// The named function of library; null after logging "<what> unavailable: <file_name> has
// no <name>".
void* FindLibraryCall(platform::SharedLibrary library, const char* file_name, const char* name, const char* what);

// A new table (never freed: callers keep using it until the process ends) whose members
// are looked up in the library by the names paired with them; its `loaded` is true only
// when the library opened and every name was found. Failures are logged as above.
template <class Table, class... Calls>
const Table* LoadLibraryCalls(const char* file_name, const char* what, std::pair<const char*, Calls Table::*>... calls) {
  auto* table = new Table;
  const platform::SharedLibrary library = OpenLibraryForCalls(file_name, what);
  if (library == nullptr) return table;
  bool complete = true;
  auto take = [&](const char* name, auto Table::*member) {
    void* found = FindLibraryCall(library, file_name, name, what);
    table->*member = reinterpret_cast<std::remove_reference_t<decltype(table->*member)>>(found);
    complete = complete && found != nullptr;
  };
  (take(calls.first, calls.second), ...);
  table->loaded = complete;
  return table;
}

}  // namespace talk_base
