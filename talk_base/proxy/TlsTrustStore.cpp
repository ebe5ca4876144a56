#include "talk_base/proxy/TlsTrustStore.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "talk_base/base/logging.h"
#include "talk_base/proxy/SChannelAdapter.h"

namespace talk_base {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// "<8 hex digits>.<digits>": the names the folder's lookup opens, one per subject hash.
bool IsHashName(const std::string& name) {
  if (name.size() < 10 || name[8] != '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (i < 8 ? !std::isxdigit(c) : i > 8 && !std::isdigit(c)) return false;
  }
  return true;
}

}  // namespace

bool IsHashedCertificateFolder(const std::string& folder) {
  std::error_code error;
  // The system's folder is often a link to the real one: followed here, as the lookup does.
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (IsHashName(it->path().filename().string())) return true;
  }
  return false;
}

namespace {

// SSL_CERT_DIR may list several folders, separated as PATH is.
bool AnyHashedFolder(const std::string& folders) {
  std::size_t start = 0;
  for (std::size_t end; (end = folders.find(':', start)) != std::string::npos; start = end + 1) {
    if (IsHashedCertificateFolder(folders.substr(start, end - start))) return true;
  }
  return IsHashedCertificateFolder(folders.substr(start));
}

}  // namespace

TlsTrustSource CurrentTlsTrustSource() {
  return {TlsTrustedCaFile(), Env(X509_get_default_cert_dir_env()), Env(X509_get_default_cert_file_env())};
}

void LoadTlsTrust(ssl_ctx_st* ctx, const TlsTrustSource& source) {
  // The folder is read one certificate at a time, when a chain needs it; the bundle is
  // parsed whole (some 150 certificates, tens of milliseconds) before the first handshake
  // can start, so it is read only where no hashed folder exists. Both hold the same
  // certificates on the systems that have both; extra CAs come from the CA file.
  const std::string folders = source.cert_dir_env.empty() ? X509_get_default_cert_dir() : source.cert_dir_env;
  const bool hashed = AnyHashedFolder(folders);
  if (hashed && SSL_CTX_load_verify_dir(ctx, folders.c_str()) != 1) {
    LOG(LS_WARNING) << "BeginSSL: certificate folder unusable: " << folders;
  }
  if (!hashed) {
    const std::string bundle = source.cert_file_env.empty() ? X509_get_default_cert_file() : source.cert_file_env;
    if (SSL_CTX_load_verify_file(ctx, bundle.c_str()) != 1) {
      LOG(LS_WARNING) << "BeginSSL: system certificate bundle unreadable: " << bundle;
    }
  }
  if (!source.ca_file.empty() && SSL_CTX_load_verify_file(ctx, source.ca_file.c_str()) != 1) {
    LOG(LS_WARNING) << "BeginSSL: trusted CA file unreadable: " << source.ca_file;
  }
  ERR_clear_error();
}

}  // namespace talk_base
