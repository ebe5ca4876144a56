/*
 * Tests the proxy socket layers over real loopback servers on the current thread: the HTTPS
 * CONNECT tunnel with its Basic authentication and its failure codes, the SOCKS client with its
 * exact byte exchange and field limits, the factory that stacks logging, TLS and proxy layers, and
 * the logging adapter's privacy filter. Each proxied socket wraps a plain async socket from the
 * current thread's socket server. A Client owns the outermost socket and records its connect, read
 * and close events, and tests pump the thread until the Client has connected or closed.
 */
#include "talk_base/proxy/AsyncHttpsProxySocket.h"
#include "talk_base/proxy/SocksProxySocket.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "talk_base/base/clock.h"
#include "talk_base/proxy/SChannelAdapter.h"
#include "talk_base/proxy/SslSocketFactory.h"
#include "talk_base/socket/LoggingSocketAdapter.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeAsyncSocket.h"
#include "tests/support/FakeProxyServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/RunThread.h"

namespace talk_base {
namespace {

using test_support::EchoServer;
using test_support::FakeConnectProxy;
using test_support::FakeSocksProxy;

// The returned socket is handed straight to a proxy socket's constructor.
AsyncSocket* NewTcpSocket() { return CurrentThread()->SocketServer()->CreateAsyncSocket(2, 1); }

// Drives one proxied socket on this thread and collects what it reads.
struct Client : sigslot::has_slots<> {
  // Takes ownership of the outermost socket and subscribes to its connect, read and close signals.
  explicit Client(AsyncSocket* s) : socket(s) {
    socket->SignalConnectEvent.Connect(this, &Client::OnConnect);
    socket->SignalReadEvent.Connect(this, &Client::OnRead);
    socket->SignalCloseEvent.Connect(this, &Client::OnClose);
  }
  void OnConnect(AsyncSocket*) { connected = true; }
  // Calls Recv until it returns 0 or less, so one read event moves every waiting byte into
  // received.
  void OnRead(AsyncSocket*) {
    char buffer[256];
    int n = 0;
    while ((n = socket->Recv(buffer, sizeof(buffer))) > 0) received.append(buffer, n);
  }
  void OnClose(AsyncSocket*, int code) {
    closed = true;
    close_code = code;
  }
  // True on success and on failure alike, so a wait on it ends either way.
  bool Ended() const { return connected || closed; }
  std::unique_ptr<AsyncSocket> socket;
  bool connected = false, closed = false;
  int close_code = -1;
  std::string received;
};

// Two bytes, high byte first; for example 8080 gives 8080 >> 8 = 31 and 8080 & 0xFF = 144, and 31
// * 256 + 144 = 8080.
std::string PortBytes(std::uint16_t port) { return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)}; }

TEST(AsyncHttpsProxySocket, TunnelsWithConnectAndPassesBytesThrough) {
  EchoServer echo;
  FakeConnectProxy proxy;
  Client c(new AsyncHttpsProxySocket(NewTcpSocket(), "orvane", SocketAddress("127.0.0.1", proxy.port()), "", SecretText()));
  const SocketAddress dest("127.0.0.1", echo.tcp_port());
  // Connect may finish at once or fail with a blocking error; both are accepted.
  EXPECT_TRUE(c.socket->Connect(dest) == 0 || IsBlockingError(*c.socket));
  EXPECT_EQ(c.socket->Send("x", 1), -1);  // not before the tunnel stands
  EXPECT_EQ(c.socket->GetError(), 10035);
  ASSERT_TRUE(test_support::RunThreadUntil([&] { return c.Ended(); }));
  ASSERT_TRUE(c.connected);
  EXPECT_EQ(c.socket->GetRemoteAddress(), dest);
  // The whole request text is compared: the destination host:port, HTTP/1.0, the user agent, Host,
  // a zero Content-Length and Proxy-Connection: Keep-Alive.
  EXPECT_EQ(proxy.Requests().at(0), "CONNECT 127.0.0.1:" + std::to_string(echo.tcp_port()) +
                                        " HTTP/1.0\r\nUser-Agent: orvane\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                                        "Proxy-Connection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(c.socket->Send("echo me", 7), 7);
  EXPECT_TRUE(test_support::RunThreadUntil([&] { return c.received == "echo me"; }));
}

// The proxy answers the first request with 407; the second request carries a Basic
// Proxy-Authorization built from the user and password. With keep_alive both requests share one
// connection; otherwise the socket opens a second one.
TEST(AsyncHttpsProxySocket, AnswersBasicAuthenticationOnTheSameOrANewConnection) {
  for (const bool keep_alive : {true, false}) {
    SCOPED_TRACE(keep_alive ? "keep-alive" : "closes after 407");
    EchoServer echo;
    FakeConnectProxy::Options options;
    options.user = "ann";
    options.password = "s3cret";
    options.keep_alive_407 = keep_alive;
    FakeConnectProxy proxy(options);
    test_support::LogCapture log(LS_VERBOSE);
    Client c(new AsyncHttpsProxySocket(NewTcpSocket(), "orvane", SocketAddress("127.0.0.1", proxy.port()), "ann",
                                       SecretText("s3cret")));
    c.socket->Connect(SocketAddress("127.0.0.1", echo.tcp_port()));
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return c.Ended(); }));
    ASSERT_TRUE(c.connected);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos);
    EXPECT_NE(requests[1].find("Proxy-Authorization: Basic YW5uOnMzY3JldA==\r\n"), std::string::npos);
    EXPECT_EQ(proxy.ConnectionsAccepted(), keep_alive ? 1 : 2);
    // The logged header value is masked, and the encoded credentials appear nowhere in the log.
    EXPECT_TRUE(log.Contains("Proxy-Authorization: ********"));
    EXPECT_FALSE(log.Contains("YW5uOnMzY3JldA=="));
    c.socket->Send("after auth", 10);
    EXPECT_TRUE(test_support::RunThreadUntil([&] { return c.received == "after auth"; }));
  }
}

TEST(AsyncHttpsProxySocket, FailuresCloseWithTheirErrors) {
  FakeConnectProxy::Options needs_auth;
  needs_auth.user = "ann";
  needs_auth.password = "right";
  FakeConnectProxy::Options forbidden;
  forbidden.status = 403;
  struct Case {
    const char* what;
    FakeConnectProxy::Options options;
    std::string user, password;
    int want;
  };
  // A 407 with missing or wrong credentials closes with 10013; any other refusing status, here
  // 403, closes with 0. The socket ends CS_CLOSED in every case.
  const Case cases[] = {
      {"no credentials for a 407", needs_auth, "", "", 10013},
      {"wrong password, refused", needs_auth, "ann", "wrong", 10013},
      {"status other than 200 and 407", forbidden, "", "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FakeConnectProxy proxy(k.options);
    Client c(new AsyncHttpsProxySocket(NewTcpSocket(), "orvane", SocketAddress("127.0.0.1", proxy.port()), k.user,
                                       SecretText(k.password)));
    c.socket->Connect(SocketAddress("127.0.0.1", 9));
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return c.Ended(); }));
    EXPECT_FALSE(c.connected);
    EXPECT_EQ(c.close_code, k.want);
    EXPECT_EQ(c.socket->GetState(), AsyncSocket::CS_CLOSED);
  }
}

// Bytes the proxy sends right after its 200 reply reach the reader before anything echoed later.
TEST(AsyncHttpsProxySocket, DataRightAfterThe200IsReadFirst) {
  EchoServer echo;
  FakeConnectProxy::Options options;
  options.after_200 = "early";
  FakeConnectProxy proxy(options);
  Client c(new AsyncHttpsProxySocket(NewTcpSocket(), "orvane", SocketAddress("127.0.0.1", proxy.port()), "", SecretText()));
  c.socket->Connect(SocketAddress("127.0.0.1", echo.tcp_port()));
  ASSERT_TRUE(test_support::RunThreadUntil([&] { return c.received == "early"; }));
  EXPECT_TRUE(c.connected);
  c.socket->Send("late", 4);
  EXPECT_TRUE(test_support::RunThreadUntil([&] { return c.received == "earlylate"; }));
}

// For destination port 80 without forcing, the socket reports connected and sends no CONNECT; with
// SetForceConnect(true), a CONNECT to port 80 goes out.
TEST(AsyncHttpsProxySocket, Port80GoesWithoutConnectUnlessForced) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force);
    FakeConnectProxy proxy;
    auto* https = new AsyncHttpsProxySocket(NewTcpSocket(), "orvane", SocketAddress("127.0.0.1", proxy.port()), "",
                                            SecretText());
    https->SetForceConnect(force);
    Client c(https);
    c.socket->Connect(SocketAddress("127.0.0.1", 80));
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return c.Ended(); }));
    if (force) {
      EXPECT_FALSE(c.connected);  // the proxy refuses destinations it cannot reach
      ASSERT_EQ(proxy.Requests().size(), 1u);
      EXPECT_EQ(proxy.Requests()[0].rfind("CONNECT 127.0.0.1:80 HTTP/1.0\r\n", 0), 0u);
    } else {
      EXPECT_TRUE(c.connected);
      EXPECT_TRUE(proxy.Requests().empty());
    }
  }
}

// Each expected string holds the exact bytes the fake proxy received from the client, with the
// port bytes last. The user-and-password case adds an authentication step, and the host-name case
// sends the name itself instead of an address.
TEST(SocksProxySocket, ConnectsWithAndWithoutUserAndPassword) {
  EchoServer echo;
  const std::string port = PortBytes(echo.tcp_port());
  struct Case {
    const char* what;
    std::string proxy_user, proxy_pass, user, pass, host;
    std::string want_exchange;
  };
  const Case cases[] = {
      {"no authentication", "", "", "", "", "127.0.0.1",
       std::string("\x05\x01\x00", 3) + std::string("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + port},
      {"user and password", "ann", "pw", "ann", "pw", "127.0.0.1",
       std::string("\x05\x02\x00\x02", 4) + std::string("\x01\x03" "ann" "\x02" "pw", 8) +
           std::string("\x05\x01\x00\x01\x7f\x00\x00\x01", 8) + port},
      {"host name", "", "", "", "", "localhost",
       std::string("\x05\x01\x00", 3) + std::string("\x05\x01\x00\x03\x09", 5) + "localhost" + port},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FakeSocksProxy proxy(k.proxy_user, k.proxy_pass);
    Client c(new SocksProxySocket(NewTcpSocket(), SocketAddress("127.0.0.1", proxy.port()), k.user, SecretText(k.pass)));
    c.socket->Connect(SocketAddress(k.host, echo.tcp_port()));
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return c.Ended(); }));
    ASSERT_TRUE(c.connected);
    ASSERT_EQ(proxy.Exchanges().size(), 1u);
    EXPECT_EQ(proxy.Exchanges()[0], k.want_exchange);
    // The bound-address reply named a 9-byte host: all of it was consumed, none reaches the reader.
    c.socket->Send("ping", 4);
    EXPECT_TRUE(test_support::RunThreadUntil([&] { return c.received == "ping"; }));
  }
}

// A wrong password closes with code 10013.
TEST(SocksProxySocket, RefusalsAndOversizedFields) {
  {
    FakeSocksProxy proxy("ann", "right");
    Client c(new SocksProxySocket(NewTcpSocket(), SocketAddress("127.0.0.1", proxy.port()), "ann", SecretText("wrong")));
    c.socket->Connect(SocketAddress("127.0.0.1", 9));
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return c.Ended(); }));
    EXPECT_FALSE(c.connected);
    EXPECT_EQ(c.close_code, 10013);
  }
  {
    FakeSocksProxy proxy;  // refuses destinations off the loopback interface with code 05
    Client c(new SocksProxySocket(NewTcpSocket(), SocketAddress("127.0.0.1", proxy.port()), "", SecretText()));
    c.socket->Connect(SocketAddress("10.1.2.3", 80));
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return c.Ended(); }));
    EXPECT_FALSE(c.connected);
    // For a refused destination the close code is 0, while GetError holds 10013.
    EXPECT_EQ(c.close_code, 0);
    EXPECT_EQ(c.socket->GetError(), 10013);
  }
  // Fields of 256 characters or more make Connect fail at once with -1, before any proxy exchange.
  const std::string long_text(256, 'a');
  const struct {
    const char* what;
    std::string user, pass, host;
  } oversized[] = {{"user", long_text, "p", "127.0.0.1"}, {"password", "u", long_text, "127.0.0.1"},
                   {"host", "", "", long_text + ".example"}};
  for (const auto& k : oversized) {
    SCOPED_TRACE(k.what);
    SocksProxySocket socks(NewTcpSocket(), SocketAddress("127.0.0.1", 1), k.user, SecretText(k.pass));
    EXPECT_EQ(socks.Connect(SocketAddress(k.host, 80)), -1);
  }
}

// With TLS and logging asked for, the outermost layer is LoggingSocketAdapter, which wraps
// SChannelAdapter, which wraps the HTTPS proxy socket.
TEST(SslSocketFactory, StacksTheLayersTheSettingsAskFor) {
  SslSocketFactory factory(CurrentThread()->SocketServer(), "orvane");
  ProxySettings proxy;
  proxy.type = PROXY_HTTPS;
  proxy.address = SocketAddress("127.0.0.1", 3128);
  factory.SetProxy(proxy);
  factory.UseSSL("localhost");
  factory.SetLogging(LS_VERBOSE, "http", false);
  std::unique_ptr<AsyncSocket> top(factory.CreateAsyncSocket(2, 1));
  auto* logging = dynamic_cast<LoggingSocketAdapter*>(top.get());
  ASSERT_NE(logging, nullptr);
  auto* tls = dynamic_cast<SChannelAdapter*>(logging->socket());
  ASSERT_NE(tls, nullptr);
  EXPECT_NE(dynamic_cast<AsyncHttpsProxySocket*>(tls->socket()), nullptr);

  // Without TLS or logging, the proxy socket is outermost: SOCKS for PROXY_SOCKS5, and the HTTPS
  // CONNECT socket for both PROXY_HTTPS and PROXY_UNKNOWN. The same settings object is reused,
  // with only its type changed per case.
  const std::pair<ProxyType, bool> kinds[] = {{PROXY_SOCKS5, true}, {PROXY_HTTPS, false}, {PROXY_UNKNOWN, false}};
  for (const auto& [type, socks] : kinds) {
    SCOPED_TRACE(type);
    SslSocketFactory plain(CurrentThread()->SocketServer(), "orvane");
    proxy.type = type;
    plain.SetProxy(proxy);
    std::unique_ptr<AsyncSocket> s(plain.CreateAsyncSocket(2, 1));
    EXPECT_EQ(dynamic_cast<SocksProxySocket*>(s.get()) != nullptr, socks);
    EXPECT_EQ(dynamic_cast<AsyncHttpsProxySocket*>(s.get()) != nullptr, !socks);
  }
}

// FakeAsyncSocket serves input to Recv and records what is sent.
TEST(LoggingSocketAdapter, DumpsTrafficThroughThePrivacyFilter) {
  auto* raw = new test_support::FakeAsyncSocket;
  LoggingSocketAdapter logging(raw, LS_INFO, "http");
  test_support::LogCapture log(LS_INFO);
  raw->input = {"HTTP/1.1 200 OK\r\n"};
  char buffer[64];
  EXPECT_EQ(logging.Recv(buffer, sizeof(buffer)), 17);
  // The bytes reach the socket unchanged while the logged copy has the value after "Passwd="
  // filtered out.
  EXPECT_EQ(logging.Send("Passwd=hunter2\r\n", 16), 16);
  EXPECT_EQ(raw->sent, "Passwd=hunter2\r\n");  // the bytes pass unchanged
  logging.Close();
  EXPECT_TRUE(log.Contains("[http] << HTTP/1.1 200 OK")) << log.Text();
  EXPECT_FALSE(log.Contains("hunter2"));
  // Close logs a "Closed locally" line under the same label.
  EXPECT_TRUE(log.Contains("[http] Closed locally"));
}

}  // namespace
}  // namespace talk_base
