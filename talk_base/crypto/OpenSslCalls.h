// OpenSSL's functions as the base library calls them: through a table filled from libssl
// and libcrypto the first time TLS or a digest is needed, not linked into the programs.
// libcrypto alone is the largest library a client would load and relocate at start-up, and
// a client that makes no TLS connection and no digest needs neither library.
//
// Included only by the .cpp files that wrap OpenSSL (the TLS adapter, its trust store and
// the digests). They write ossl::SSL_new(...) where they would write SSL_new(...); OpenSSL's
// macros that stand for calls are written as the calls they stand for (SSL_CTX_ctrl, ...).
// A name called without ossl:: fails to link, as the libraries are not on the link line.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#define ORVANE_OPENSSL_CALLS(X)                                                                            \
  X(BIO_free) X(BIO_new) X(BIO_read) X(BIO_s_mem) X(BIO_write) X(ERR_clear_error) X(ERR_error_string_n)   \
  X(ERR_get_error) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) X(EVP_MD_CTX_free)      \
  X(EVP_MD_CTX_new) X(EVP_MD_CTX_reset) X(EVP_md5) X(EVP_sha1) X(SSL_CTX_ctrl) X(SSL_CTX_free)             \
  X(SSL_CTX_load_verify_dir) X(SSL_CTX_load_verify_file) X(SSL_CTX_new) X(SSL_CTX_set_verify)              \
  X(SSL_CTX_up_ref) X(SSL_ctrl) X(SSL_do_handshake) X(SSL_free) X(SSL_get0_param) X(SSL_get_error)         \
  X(SSL_get_verify_result) X(SSL_new) X(SSL_read) X(SSL_set1_host) X(SSL_set_bio) X(SSL_set_connect_state) \
  X(SSL_write) X(TLS_client_method) X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_get_default_cert_dir)          \
  X(X509_get_default_cert_dir_env) X(X509_get_default_cert_file) X(X509_get_default_cert_file_env)         \
  X(X509_verify_cert_error_string)

namespace talk_base {

struct OpenSslCalls {
  bool loaded = false;  // false: the libraries or one of the calls could not be found
#define ORVANE_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
  ORVANE_OPENSSL_CALLS(ORVANE_OPENSSL_MEMBER)
#undef ORVANE_OPENSSL_MEMBER
};

// The table, loaded by the first call on any thread; a failure is logged once.
const OpenSslCalls& OpenSsl();

// Whether OpenSSL can be called. The roads into OpenSSL (a TLS context, a digest) ask
// this first and fail as they would on a refusal from the library; every call after that
// is made on an object such a road made.
inline bool OpenSslLoaded() { return OpenSsl().loaded; }

namespace ossl {
#define ORVANE_OPENSSL_FORWARD(name)               \
  template <class... Args>                         \
  inline auto name(Args... args) {                 \
    return ::talk_base::OpenSsl().name(args...);   \
  }
ORVANE_OPENSSL_CALLS(ORVANE_OPENSSL_FORWARD)
#undef ORVANE_OPENSSL_FORWARD
}  // namespace ossl

}  // namespace talk_base
