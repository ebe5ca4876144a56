/*
 * Makes a throwaway certificate authority and server certificates with OpenSSL. TestCa makes a
 * P-256 key and a self-signed CA certificate and keeps both only as PEM text in self_. Issue
 * parses them back and signs a fresh key's certificate with them. The write functions store the CA
 * certificate in a file, or in a folder under its subject-hash name.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace test_support {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Atomic, so certificates made on different threads still get distinct serials within one process.
std::atomic<long> g_serial{1};

std::string ToPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // The key is written unencrypted: no cipher, no pass phrase.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

std::string ToPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return pem;
}

Key ReadKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr), &EVP_PKEY_free);
  BIO_free(bio);
  return key;
}

Cert ReadCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), &X509_free);
  BIO_free(bio);
  return cert;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("certificate extension " + value);
  // X509_add_ext adds a copy, so the extension is freed here; a value the parser rejected has
  // already thrown.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert NewCertificate(EVP_PKEY* key, const std::string& common_name, long not_before_s, long not_after_s) {
  Cert cert(X509_new(), &X509_free);
  // Version value 2 marks an X.509 v3 certificate, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), g_serial++);
  // Validity is in seconds relative to now: -3600 is an hour ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), not_before_s);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), not_after_s);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  return cert;
}

}  // namespace

TestCa::TestCa(const std::string& common_name) {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("CA key");
  Cert cert = NewCertificate(key.get(), common_name, -3600, 30L * 24 * 3600);
  // Self-signed: the issuer equals the subject, and the certificate serves as its own issuer for
  // the key identifier extension.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  X509_sign(cert.get(), key.get(), EVP_sha256());
  self_ = {ToPem(cert.get()), ToPem(key.get())};
}

TestCertificate TestCa::Issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips,
                              bool expired) const {
  // The CA is read back from its PEM text on every call; a null key or certificate from a bad
  // parse is caught by the check below.
  Key ca_key = ReadKey(self_.key_pem);
  Cert ca_cert = ReadCert(self_.cert_pem);
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  if (!key || !ca_key || !ca_cert) throw std::runtime_error("server key");
  const long day = 24 * 3600;
  // The common name is the first DNS name, or "server" when there is none. An expired certificate
  // was valid from two days ago until one day ago; a normal one runs from an hour ago for seven
  // days.
  Cert cert = NewCertificate(key.get(), dns_names.empty() ? "server" : dns_names.front(), expired ? -2 * day : -3600,
                             expired ? -day : 7 * day);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  std::string names;
  for (const std::string& dns : dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : ips) names += (names.empty() ? "IP:" : ",IP:") + ip;
  if (!names.empty()) AddExtension(cert.get(), ca_cert.get(), NID_subject_alt_name, names);
  AddExtension(cert.get(), ca_cert.get(), NID_basic_constraints, "CA:FALSE");
  AddExtension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  X509_sign(cert.get(), ca_key.get(), EVP_sha256());
  return {ToPem(cert.get()), ToPem(key.get())};
}

std::string TestCa::WriteCaFile(const std::string& path) const {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << self_.cert_pem;
  return path;
}

std::string TestCa::WriteHashedCa(const std::string& folder) const {
  BIO* bio = BIO_new_mem_buf(self_.cert_pem.data(), static_cast<int>(self_.cert_pem.size()));
  Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), X509_free);
  BIO_free(bio);
  if (!cert) throw std::runtime_error("TestCa: own certificate unreadable");
  char name[16];
  // OpenSSL finds a CA in a folder by an eight-hex-digit subject hash plus ".0", so the folder can
  // serve as a CA path.
  std::snprintf(name, sizeof(name), "%08lx.0", X509_subject_name_hash(cert.get()));
  return WriteCaFile(folder + "/" + name);
}

}  // namespace test_support
