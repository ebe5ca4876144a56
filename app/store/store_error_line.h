// The one line every store method writes when the database fails it.
#pragma once

#include <string>

#include "app/store/CppSQLite3Exception.h"

enum class StoreLineSink {
  DebugOutput,  // the file checks
  Sensitive,    // every other method
  Error,        // the few whose failure the system logs as an error
};

// "<store source>-<log name>: <exception message>"
std::string StoreErrorLine(const char* log_name, const CppSQLite3Exception& error);
void WriteStoreErrorLine(const char* log_name, const CppSQLite3Exception& error,
                         StoreLineSink sink = StoreLineSink::Sensitive);

// Runs body(): 1, or 0 after the error line when the database raised (a transaction of
// the body has rolled back by then).
template <class Body>
int RunReported(const char* log_name, StoreLineSink sink, Body body) {
  try {
    body();
    return 1;
  } catch (const CppSQLite3Exception& e) {
    WriteStoreErrorLine(log_name, e, sink);
    return 0;
  }
}
