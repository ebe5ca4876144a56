// What the app center's tests share: a loopback https server the client trusts (or one
// it does not), the archive it serves, and the files a folder holds.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/TrustedTestCa.h"
#include "tests/support/ZipFixture.h"

namespace app_center_test {

using test_support::FakeHttpServer;
using test_support::FakeTlsServer;
using test_support::ZipFixture;
using test_support::ZipFixtureEntry;

// A loopback https server: a TLS front, with a certificate of a CA the client trusts (or
// of one it does not), for a plain HTTP fake that records what it was asked.
struct HttpsServer {
  explicit HttpsServer(bool trusted = true)
      : tls(trusted ? ca.IssueLoopback() : stranger.IssueLoopback(), FakeTlsServer::RelayTo(http.port())) {}
  std::string Url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(tls.port()) + path; }

  test_support::TrustedTestCa ca;
  test_support::TestCa stranger{"Someone Else's CA"};
  FakeHttpServer http;
  FakeTlsServer tls;
};

inline std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    names.push_back(std::filesystem::relative(e.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string Archive() {
  ZipFixtureEntry read_only;
  read_only.name = "ro.txt";
  read_only.data = "marked read-only by its maker";
  read_only.external_attributes = 0x21;  // DOS bits only
  ZipFixtureEntry escape;
  escape.name = "../escape.txt";
  escape.data = "must not leave the folder";
  return ZipFixture()
      .File("index.lua", "return {}")
      .File("img/icons/a.png", std::string(4000, 'p'), true)
      .Add(read_only)
      .Add(escape)
      .File("img/", "")  // a folder by its name alone, after its contents
      .Bytes();
}

}  // namespace app_center_test
