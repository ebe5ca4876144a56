#include "talk_base/crypto/OpenSslCalls.h"

#include <openssl/opensslv.h>

#include "talk_base/base/library_calls.h"

#define ORVANE_STRINGIFY_VALUE(x) #x
#define ORVANE_STRINGIFY(x) ORVANE_STRINGIFY_VALUE(x)

namespace talk_base {
namespace {

// libssl's file name for the headers we build against; libcrypto comes with it.
constexpr const char* kLibrary = "libssl.so." ORVANE_STRINGIFY(OPENSSL_SHLIB_VERSION);

constexpr const char* kWhat = "TLS and digests";

const OpenSslCalls* Load() {
  auto* calls = new OpenSslCalls;  // never freed: callers keep using it until the process ends
  const platform::SharedLibrary library = OpenLibraryForCalls(kLibrary, kWhat);
  if (library == nullptr) return calls;
  bool complete = true;
#define ORVANE_OPENSSL_FIND(name)                                                                             \
  calls->name = reinterpret_cast<decltype(calls->name)>(FindLibraryCall(library, kLibrary, #name, kWhat)); \
  complete = complete && calls->name != nullptr;
  ORVANE_OPENSSL_CALLS(ORVANE_OPENSSL_FIND)
#undef ORVANE_OPENSSL_FIND
  calls->loaded = complete;
  return calls;
}

}  // namespace

const OpenSslCalls& OpenSsl() {
  static const OpenSslCalls* const calls = Load();
  return *calls;
}

}  // namespace talk_base
