// The loopback HTTP server that the HTTP tests (and later the version check, updater
// and script web requests) talk to, driven here over a plain blocking socket.
#include "tests/support/FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace test_support {
namespace {

// Talks to the server over a blocking loopback socket, keeping any bytes read past one answer for
// the next ReadUntil.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The receive timeout makes recv fail instead of blocking forever, and ReadUntil treats that
    // failure as closed.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  void Send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size())); }
  // Reads until the text holds want, or the peer closes (then closed is set).
  std::string ReadUntil(const std::string& want) {
    while (got_.find(want) == std::string::npos) {
      char b[4096];
      const ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      got_.append(b, static_cast<std::size_t>(n));
    }
    // Returns text up to and including the first match and leaves the rest in got_; with no match
    // after a close, it returns everything read.
    const std::size_t at = got_.find(want);
    std::string out = at == std::string::npos ? got_ : got_.substr(0, at + want.size());
    got_.erase(0, out.size());
    return out;
  }
  bool closed = false;

 private:
  int fd_;
  std::string got_;
};

TEST(FakeHttpServer, AnswersFromItsScriptAndRecordsRequests) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("hello"));
  HttpReply chunked = HttpReply::Ok("abcdefg");
  chunked.chunked = true;
  chunked.chunk_size = 3;
  server.Enqueue(chunked);
  server.Enqueue(HttpReply::Redirect(302, "http://elsewhere/x"));

  RawClient client(server.port());
  client.Send("GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(client.ReadUntil("hello"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
  // The chunked request body must be joined as "xyz!", and the reply body is cut into chunks of
  // chunk_size 3: abc, def, g.
  client.Send("POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nxyz\r\n1\r\n!\r\n0\r\n\r\n");
  EXPECT_NE(client.ReadUntil("0\r\n\r\n").find("3\r\nabc\r\n3\r\ndef\r\n1\r\ng\r\n0\r\n\r\n"), std::string::npos);
  client.Send("GET /c HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_NE(client.ReadUntil("\r\n\r\n").find("Location: http://elsewhere/x"), std::string::npos);
  // The queue holds three replies, so this fourth request finds it empty and gets a 404.
  client.Send("GET /unscripted HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.ReadUntil("\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);

  ASSERT_TRUE(server.WaitForRequests(4));
  const auto requests = server.Requests();
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/a?x=1");
  // The request sent "Host", so the lookup by "host" ignores case.
  EXPECT_EQ(requests[0].Header("host"), "h");
  EXPECT_EQ(requests[1].body, "xyz!");
  for (const auto& r : requests) EXPECT_EQ(r.connection, 0);  // one kept-alive connection
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

TEST(FakeHttpServer, ClosesWhereTheScriptSays) {
  FakeHttpServer server;
  HttpReply mid;
  mid.kind = HttpReply::Kind::CloseMidBody;
  mid.body = "0123456789";
  mid.mid_body_bytes = 4;
  server.Enqueue(mid);
  server.Enqueue(HttpReply::Of(HttpReply::Kind::CloseWithoutAnswer));

  RawClient first(server.port());
  first.Send("GET / HTTP/1.1\r\n\r\n");
  // "never" is not in the reply, so this reads until the server closes.
  const std::string got = first.ReadUntil("never");
  EXPECT_TRUE(first.closed);
  EXPECT_NE(got.find("Content-Length: 10\r\n\r\n0123"), std::string::npos);
  // Only mid_body_bytes, 4 of the 10 body bytes, are sent before the close.
  EXPECT_EQ(got.find("4567"), std::string::npos);

  RawClient second(server.port());
  second.Send("GET / HTTP/1.1\r\n\r\n");
  // With CloseWithoutAnswer, the connection closes with no bytes at all.
  EXPECT_EQ(second.ReadUntil("never"), "");
  EXPECT_TRUE(second.closed);
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

}  // namespace
}  // namespace test_support
