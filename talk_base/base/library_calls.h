// Tables of a shared library's functions, filled the first time a road needs the library
// instead of by the loader at every start: a library on the link line is loaded and
// relocated whether the run uses it or not. OpenSslCalls.h and ZlibCalls.h are such
// tables; these two steps are what filling one takes.
#pragma once

#include "platform/shared_library.h"

namespace talk_base {

// Opens the library by file name; null after logging "<what> unavailable: <reason>".
platform::SharedLibrary OpenLibraryForCalls(const char* file_name, const char* what);

// The named function of library; null after logging "<what> unavailable: <file_name> has
// no <name>".
void* FindLibraryCall(platform::SharedLibrary library, const char* file_name, const char* name, const char* what);

}  // namespace talk_base
