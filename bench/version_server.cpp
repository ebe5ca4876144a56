// The version server an installed client meets at start-up, for the start-up rows: https on
// 127.0.0.1 with a certificate of a CA of its own, answering every request with this build's
// own version, so the client finds itself current and starts. Writes the CA's certificate
// to the file named (for ORVANE_CA_FILE), prints its port, and serves until its standard
// input closes.
#include <cstdio>
#include <string>

#include "platform/product_version.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/TestCertificates.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_server ca-file\n");
    return 2;
  }
  const test_support::TestCa ca("Orvane Bench CA");
  ca.WriteCaFile(argv[1]);
  const std::string body = "{\"version\":\"" + std::string(platform::ProductVersionText()) + "\"}";
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  test_support::FakeTlsServer server(ca.IssueLoopback(), [&answer](test_support::TlsServerConnection& c) {
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos) {
      const std::string byte = c.Read(1);
      if (byte.empty()) return;
      request += byte;
    }
    c.Write(answer);
    c.Close();
  });
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
