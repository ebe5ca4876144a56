/*
 * Formats a store failure as one line and sends it to the debugger output or to the log at the
 * chosen level.
 */
#include "app/store/store_error_line.h"

#include "platform/debug_output.h"
#include "talk_base/base/logging.h"

namespace {
constexpr const char* kStoreSource = "orvanesqlite.cpp";
}  // namespace

std::string StoreErrorLine(const char* log_name, const CppSQLite3Exception& error) {
  return std::string(kStoreSource) + "-" + log_name + ": " + error.errorMessage();
}

void WriteStoreErrorLine(const char* log_name, const CppSQLite3Exception& error, StoreLineSink sink) {
  switch (sink) {
    case StoreLineSink::DebugOutput:
      // Only the debugger line gets "\r\n" appended; the log lines are passed as formatted.
      platform::DebugOutput(StoreErrorLine(log_name, error) + "\r\n");
      break;
    case StoreLineSink::Sensitive:
      LOG(LS_SENSITIVE) << StoreErrorLine(log_name, error);
      break;
    case StoreLineSink::Error:
      LOG(LS_ERROR) << StoreErrorLine(log_name, error);
      break;
  }
}
