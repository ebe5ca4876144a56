// Shared libraries opened at run time, for a library that only some of a program's roads
// need: a library on the link line is loaded and relocated at every start, used or not.
#pragma once

#include <string>

#include "platform/Status.h"

namespace platform {

// An opened library; it stays loaded for the rest of the process.
using SharedLibrary = void*;

// Opens the library by file name, as the loader would find it ("libz.so.1"), with every
// symbol bound at once; its dependencies come with it.
Status OpenSharedLibrary(const std::string& file_name, SharedLibrary* library);

// The address of the named function or object in library or its dependencies; null when
// there is none.
void* FindSharedLibrarySymbol(SharedLibrary library, const char* name);

}  // namespace platform
