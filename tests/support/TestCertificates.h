// Certificates made at test time with OpenSSL's API: a CA, and server certificates it
// signs for chosen names and addresses, current or expired. A client trusts the CA by
// the file WriteCaFile makes (talk_base::SetTlsTrustedCaFile in-process, the
// ORVANE_CA_FILE environment variable for a started program).
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "Orvane Test CA");

  // A server certificate with the DNS names and IP addresses as subject alternative
  // names; an expired one ended yesterday.
  TestCertificate Issue(const std::vector<std::string>& dns_names, const std::vector<std::string>& ips,
                        bool expired = false) const;
  // The usual loopback server: localhost and 127.0.0.1.
  TestCertificate IssueLoopback(bool expired = false) const { return Issue({"localhost"}, {"127.0.0.1"}, expired); }

  const std::string& cert_pem() const { return self_.cert_pem; }
  // Writes the CA certificate to path and returns path.
  std::string WriteCaFile(const std::string& path) const;
  // Writes it into folder under its subject-hash name, as in the system's hashed
  // certificate folder ("<hash>.0"), and returns that path.
  std::string WriteHashedCa(const std::string& folder) const;

 private:
  TestCertificate self_;
};

}  // namespace test_support
