/*
 * Opens a shared library and finds one function in it for LoadLibraryCalls; each failure is logged
 * under the caller's label and answered with null.
 */
#include "talk_base/base/library_calls.h"

#include "talk_base/base/logging.h"

namespace talk_base {

platform::SharedLibrary OpenLibraryForCalls(const char* file_name, const char* what) {
  platform::SharedLibrary library = nullptr;
  const platform::Status opened = platform::OpenSharedLibrary(file_name, &library);
  if (opened.ok()) return library;
  LOG(LS_ERROR) << what << " unavailable: " << opened.message();
  return nullptr;
}

void* FindLibraryCall(platform::SharedLibrary library, const char* file_name, const char* name, const char* what) {
  void* call = platform::FindSharedLibrarySymbol(library, name);
  // The library stays open; LoadLibraryCalls still looks up the remaining names and leaves loaded
  // false.
  if (call == nullptr) LOG(LS_ERROR) << what << " unavailable: " << file_name << " has no " << name;
  return call;
}

}  // namespace talk_base
