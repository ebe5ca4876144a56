// Where a TLS client context finds the certificates it trusts: the system's store, and
// the extra CA file of a deployment or a test (SetTlsTrustedCaFile, ORVANE_CA_FILE).
#pragma once

#include <compare>
#include <string>

struct ssl_ctx_st;

namespace talk_base {

// What decides a context's trust; contexts are shared between equal sources.
struct TlsTrustSource {
  std::string ca_file;        // the extra CA file, or empty
  std::string cert_dir_env;   // SSL_CERT_DIR as set, or empty: the system's folder
  std::string cert_file_env;  // SSL_CERT_FILE as set, or empty: the system's bundle
  auto operator<=>(const TlsTrustSource&) const = default;
};

TlsTrustSource CurrentTlsTrustSource();

// Loads the system's store into ctx, then the extra CA file. The store is the hashed
// certificate folder where one exists (SSL_CERT_DIR, else OpenSSL's), else the bundle file
// (SSL_CERT_FILE, else OpenSSL's).
void LoadTlsTrust(ssl_ctx_st* ctx, const TlsTrustSource& source);

// Whether folder holds a certificate under its subject-hash name ("9d66eef0.0").
bool IsHashedCertificateFolder(const std::string& folder);

}  // namespace talk_base
