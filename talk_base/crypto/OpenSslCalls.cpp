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

#define ORVANE_OPENSSL_ENTRY(name) , std::pair{#name, &OpenSslCalls::name}
const OpenSslCalls* Load() { return LoadLibraryCalls<OpenSslCalls>(kLibrary, kWhat ORVANE_OPENSSL_CALLS(ORVANE_OPENSSL_ENTRY)); }
#undef ORVANE_OPENSSL_ENTRY

}  // namespace

const OpenSslCalls& OpenSsl() {
  static const OpenSslCalls* const calls = Load();
  return *calls;
}

}  // namespace talk_base
