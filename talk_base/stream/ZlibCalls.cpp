#include "talk_base/stream/ZlibCalls.h"

#include "talk_base/base/library_calls.h"

namespace talk_base {
namespace {

constexpr const char* kZlibLibrary = "libz.so.1";  // the soname of zlib's first and only ABI
constexpr const char* kZlibWhat = "zlib";

const ZlibCalls* LoadZlib() {
  auto* calls = new ZlibCalls;  // never freed: callers keep using it until the process ends
  const platform::SharedLibrary library = OpenLibraryForCalls(kZlibLibrary, kZlibWhat);
  if (library == nullptr) return calls;
  bool complete = true;
#define ORVANE_ZLIB_FIND(name)                                                                                     \
  calls->name = reinterpret_cast<decltype(calls->name)>(FindLibraryCall(library, kZlibLibrary, #name, kZlibWhat)); \
  complete = complete && calls->name != nullptr;
  ORVANE_ZLIB_CALLS(ORVANE_ZLIB_FIND)
#undef ORVANE_ZLIB_FIND
  calls->loaded = complete;
  return calls;
}

}  // namespace

const ZlibCalls& Zlib() {
  static const ZlibCalls* const calls = LoadZlib();
  return *calls;
}

}  // namespace talk_base
