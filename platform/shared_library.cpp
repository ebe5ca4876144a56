#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

Status OpenSharedLibrary(const std::string& file_name, SharedLibrary* library) {
  // Never closed: pointers into it are kept in tables that live as long as the process,
  // and a library that registered exit handlers must still be there when they run.
  *library = ::dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (*library != nullptr) return Status::OK();
  const char* why = ::dlerror();
  return Status::Error("cannot load " + file_name + ": " + (why != nullptr ? why : "unknown error"));
}

void* FindSharedLibrarySymbol(SharedLibrary library, const char* name) { return ::dlsym(library, name); }

}  // namespace platform
