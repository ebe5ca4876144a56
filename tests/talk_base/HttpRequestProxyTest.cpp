/*
 * Sends requests through each kind of proxy to a local fake server, then checks the error code,
 * the body and the path the server sees at the far end of the tunnel. One helper builds loopback
 * ProxySettings. Another runs a blocking HttpRequest and returns its error, status and body. The
 * async test pumps the current thread's messages until the work-done signal arrives. A last test
 * checks that a line break or NUL in a header name, header value or path makes Send fail with
 * HE_PROTOCOL before the server accepts any connection.
 */
#include "talk_base/web/AsyncHttpRequest.h"
#include "talk_base/web/HttpRequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "talk_base/base/clock.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeProxyServer.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/HttpBodyText.h"
#include "tests/support/TrustedTestCa.h"

namespace talk_base {
namespace {

using test_support::FakeConnectProxy;
using test_support::FakeHttpServer;
using test_support::FakeSocksProxy;
using test_support::HttpReply;

// Builds settings for a proxy on the loopback address. Empty user and pass are the defaults for a
// proxy that asks for no credentials, and the password is wrapped in SecretText.
ProxySettings Proxy(ProxyType type, std::uint16_t port, const std::string& user = "", const std::string& pass = "") {
  ProxySettings proxy;
  proxy.type = type;
  proxy.address = SocketAddress("127.0.0.1", port);
  proxy.username = user;
  proxy.password = SecretText(pass);
  return proxy;
}

struct ProxiedOutcome {
  HttpErrorCode error;
  std::uint32_t status;
  std::string body;
};

// Runs one blocking request for the path /v with a 10000 ms time-out and returns what it ended
// with. The body goes into a memory stream so it can be read back as text after Send returns.
ProxiedOutcome Send(const std::string& host, std::uint16_t port, const ProxySettings& proxy, bool secure = false) {
  HttpRequest request("orvane");
  request.set_host(host);
  request.set_port(port);
  request.set_proxy(proxy);
  request.set_secure(secure);
  request.set_timeout(10000);
  request.request().path = "/v";
  request.response().set_body(std::make_unique<MemoryBufferStream>());
  request.Send();
  return {request.error(), request.response().scode, test_support::HttpBodyText(request.response())};
}

TEST(HttpRequestProxy, ReachesTheServerThroughEachProxyKind) {
  FakeConnectProxy::Options auth;
  auth.user = "ann";
  auth.password = "pw";
  // Both proxies demand the same credentials, so each case carries them in its settings.
  FakeConnectProxy https(auth);
  FakeSocksProxy socks("ann", "pw");
  const struct {
    const char* what;
    ProxySettings proxy;
  } cases[] = {{"https proxy with Basic authentication", Proxy(PROXY_HTTPS, https.port(), "ann", "pw")},
               {"socks5 proxy with user and password", Proxy(PROXY_SOCKS5, socks.port(), "ann", "pw")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh server, so Requests() holds only that case's request.
    FakeHttpServer server;
    server.Enqueue(HttpReply::Ok("via proxy"));
    const ProxiedOutcome out = Send(server.Host(), server.port(), c.proxy);
    EXPECT_EQ(out.error, HE_NONE);
    EXPECT_EQ(out.body, "via proxy");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].path, "/v");  // tunnelled: the server sees its own path
  }
  // Both proxies outlive the loop, so these counts cover the whole run, in which each proxy served
  // one case.
  EXPECT_EQ(https.Requests().size(), 2u);  // the 407 round and the answered one
  EXPECT_EQ(socks.Exchanges().size(), 1u);
}

TEST(HttpRequestProxy, HttpsThroughAConnectProxy) {
  test_support::TrustedTestCa ca;
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("secure via proxy"));
  // The TLS front presents a certificate issued by the test CA and relays the decrypted stream to
  // the plain server.
  test_support::FakeTlsServer tls(ca.IssueLoopback(), test_support::FakeTlsServer::RelayTo(server.port()));
  FakeConnectProxy proxy;
  // The request aims at the TLS front's port with secure set, so the proxy is asked to tunnel to
  // that port and the TLS handshake runs inside the tunnel.
  const ProxiedOutcome out = Send("localhost", tls.port(), Proxy(PROXY_HTTPS, proxy.port()), true);
  EXPECT_EQ(out.error, HE_NONE);
  EXPECT_EQ(out.body, "secure via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // The tunnel request the proxy received must name the TLS port and end in HTTP/1.0. For example,
  // with port 4433 the text must contain ":4433 HTTP/1.0\r\n".
  EXPECT_NE(proxy.Requests()[0].find(":" + std::to_string(tls.port()) + " HTTP/1.0\r\n"), std::string::npos);
}

TEST(HttpRequestProxy, AsyncRequestThroughSocks) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("async via socks"));
  FakeSocksProxy socks;
  // Deriving from has_slots lets this local object take the work-done signal through a sigslot
  // connection.
  struct Done : sigslot::has_slots<> {
    void OnDone(SignalThread*) { done = true; }
    bool done = false;
  } done;
  // Made with new and ended with Release at the end of the test, not deleted.
  auto* request = new AsyncHttpRequest("orvane");
  request->set_host(server.Host());
  request->set_port(server.port());
  request->set_proxy(Proxy(PROXY_SOCKS5, socks.port()));
  request->request().path = "/a";
  request->response().set_body(std::make_unique<MemoryBufferStream>());
  request->SignalWorkDone.Connect(&done, &Done::OnDone);
  request->Start();
  // The loop below pumps this thread's messages in 10 ms slices for up to 10000 ms. The work-done
  // signal arrives through them, so done turns true only while messages are processed.
  const std::uint32_t start = ClockMilliseconds();
  while (!done.done && MillisecondsSince(start) < 10000) CurrentThread()->ProcessMessages(10);
  ASSERT_TRUE(done.done);
  EXPECT_EQ(request->error(), HE_NONE);
  EXPECT_EQ(test_support::HttpBodyText(request->response()), "async via socks");
  request->Release();
}

// Each case puts a line break or NUL into one part of the request. Send must stop with HE_PROTOCOL
// and the server must accept no connection, which shows the refusal comes before connecting.
TEST(HttpRequest, LineBreaksInHeadersOrPathAreRefused) {
  const struct {
    const char* what;
    std::string name, value, path;
  } cases[] = {{"value", "X-Note", "a\r\nX-Injected: 1", "/"},
               {"name", "X-A\nB", "1", "/"},
               {"path", "X-Note", "1", "/a HTTP/1.1\r\nX-Injected: 1\r\n"},
               {"NUL in value", "X-Note", std::string("a\0b", 3), "/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer server;
    HttpRequest request("orvane");
    request.set_host(server.Host());
    request.set_port(server.port());
    request.request().path = c.path;
    request.request().ChangeHeader(c.name, c.value, HC_REPLACE);
    request.Send();
    EXPECT_EQ(request.error(), HE_PROTOCOL);
    EXPECT_EQ(server.ConnectionsAccepted(), 0);
  }
}

}  // namespace
}  // namespace talk_base
