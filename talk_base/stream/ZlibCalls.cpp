#include "talk_base/stream/ZlibCalls.h"

#include "talk_base/base/library_calls.h"

namespace talk_base {
namespace {

constexpr const char* kZlibLibrary = "libz.so.1";  // the soname of zlib's first and only ABI
constexpr const char* kZlibWhat = "zlib";

#define ORVANE_ZLIB_ENTRY(name) , std::pair{#name, &ZlibCalls::name}
const ZlibCalls* LoadZlib() { return LoadLibraryCalls<ZlibCalls>(kZlibLibrary, kZlibWhat ORVANE_ZLIB_CALLS(ORVANE_ZLIB_ENTRY)); }
#undef ORVANE_ZLIB_ENTRY

}  // namespace

const ZlibCalls& Zlib() {
  static const ZlibCalls* const calls = LoadZlib();
  return *calls;
}

}  // namespace talk_base
