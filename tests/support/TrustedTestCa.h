// A CA made for one test that the TLS adapter trusts while the object lives: its file
// sits in a temp folder of its own and is handed to talk_base::SetTlsTrustedCaFile.
#pragma once

#include "talk_base/proxy/SChannelAdapter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

namespace test_support {

class TrustedTestCa : public TestCa {
 public:
  TrustedTestCa() { talk_base::SetTlsTrustedCaFile(WriteCaFile(dir_.Join("ca.pem"))); }
  ~TrustedTestCa() { talk_base::SetTlsTrustedCaFile(""); }
  std::string file() const { return dir_.Join("ca.pem"); }

 private:
  TempDir dir_;
};

}  // namespace test_support
