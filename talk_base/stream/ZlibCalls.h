// zlib's functions as the programs call them: through a table filled from libz the first
// time something is inflated (an app-center download), not linked into the programs, so
// a start that inflates nothing does not load it.
//
// Callers write zlib::inflate(...) where they would write inflate(...); zlib's macros that
// stand for calls are written as the calls they stand for (inflateInit2_ with
// ZLIB_VERSION and sizeof(z_stream)). A name called without zlib:: fails to link, as the
// library is not on the link line.
#pragma once

#include <zlib.h>

#define ORVANE_ZLIB_CALLS(X) X(crc32) X(inflate) X(inflateEnd) X(inflateInit2_)

namespace talk_base {

struct ZlibCalls {
  bool loaded = false;  // false: the library or one of the calls could not be found
#define ORVANE_ZLIB_MEMBER(name) decltype(&::name) name = nullptr;
  ORVANE_ZLIB_CALLS(ORVANE_ZLIB_MEMBER)
#undef ORVANE_ZLIB_MEMBER
};

// The table, loaded by the first call on any thread; a failure is logged once.
const ZlibCalls& Zlib();

// Whether zlib can be called: a road into it asks this first and fails as it would on a
// refusal from the library.
inline bool ZlibLoaded() { return Zlib().loaded; }

namespace zlib {
#define ORVANE_ZLIB_FORWARD(name)              \
  template <class... Args>                     \
  inline auto name(Args... args) {             \
    return ::talk_base::Zlib().name(args...);  \
  }
ORVANE_ZLIB_CALLS(ORVANE_ZLIB_FORWARD)
#undef ORVANE_ZLIB_FORWARD
}  // namespace zlib

}  // namespace talk_base
