/*
 * Tests proxy detection: matching URLs against bypass lists and wildcard patterns, parsing proxy
 * lists, reading settings from environment variables and from a browser profile directory, probing
 * a proxy to learn its kind, and an adapter that detects a proxy before connecting through it.
 * Cases that read the environment go through ProxyEnvironment, which clears every proxy variable
 * around each case so one case's settings cannot reach the next. Probes run as an AutoDetectProxy
 * worker whose end is reported through SignalWorkDone, and the test thread is pumped until that
 * signal has fired.
 */
#include "talk_base/proxy/AutoDetectProxy.h"
#include "talk_base/proxy/proxy_detect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "talk_base/base/clock.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/proxy/ProxySocketAdapter.h"
#include "talk_base/proxy/SslSocketFactory.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeProxyServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/RunThread.h"
#include "tests/support/TempDir.h"

namespace talk_base {
namespace {

// Sets the proxy variables for one test and clears them after it.
struct ProxyEnvironment {
  // Clears all eight names, both cases, before setting any, so a variable from the caller's
  // environment cannot change a case. Only three names are then set, each only when its argument
  // is non-null.
  ProxyEnvironment(const char* http, const char* https, const char* no_proxy) {
    for (const char* name : kNames) unsetenv(name);
    if (http != nullptr) setenv("http_proxy", http, 1);
    if (https != nullptr) setenv("HTTPS_PROXY", https, 1);
    if (no_proxy != nullptr) setenv("no_proxy", no_proxy, 1);
  }
  // Clears the same names again, so later tests start with none of them set.
  ~ProxyEnvironment() {
    for (const char* name : kNames) unsetenv(name);
  }
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
};

TEST(ProxyDetect, BypassItemsAndLists) {
  const struct {
    const char* url;
    const char* list;
    char separator;
    bool want;
  } cases[] = {
      {"http://localhost/", "localhost, 127.0.0.1", ',', true},
      {"http://127.0.0.1/", "localhost, 127.0.0.1", ',', true},
      {"http://example.com/", "localhost, 127.0.0.1", ',', false},
      {"http://MAIL.corp.lan/", "*.corp.lan", ';', true},
      {"http://a.corp.lan/", ".corp.lan", ';', true},
      {"http://corp.lan/", ".corp.lan", ';', false},
      {"http://10.1.2.3/", "10.0.0.0/8", ';', true},
      {"http://11.1.2.3/", "10.0.0.0/8", ';', false},
      {"http://ten.example/", "10.0.0.0/8", ';', false},  // names are never looked up
      {"http://200.1.2.3/", "0.0.0.0/0", ';', true},      // a zero mask matches every address
      {"http://10.1.2.3/", "10.1.2.3", ';', true},
      {"http://intranet:8080/", "intranet:8080", ';', true},
      {"http://intranet/", "intranet:8080", ';', false},
      {"https://intranet/", "intranet:443", ' ', true},
      {"http://x.example/", "a.example x.example", ' ', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " / " + c.list);
    EXPECT_EQ(BypassListMatches(HttpUrl(c.url), c.list, c.separator), c.want);
  }
}

// The match ignores case, and '*' matches any run of characters, including none, so "" matches "*"
// and "abbbc" matches "a*c".
TEST(ProxyDetect, WildcardMatches) {
  const struct {
    const char* text;
    const char* pattern;
    bool want;
  } cases[] = {{"abc", "abc", true}, {"abc", "ABC", true}, {"abc", "ab", false},   {"abc", "*", true},
               {"", "*", true},      {"abc", "a*c", true}, {"abbbc", "a*c", true}, {"abd", "a*c", false},
               {"a.b.c", "*.c", true}, {"ab", "a*b*", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
    EXPECT_EQ(WildcardMatches(c.text, c.pattern), c.want);
  }
}

// Items are split on spaces, ';' or tabs, and each may carry a protocol= prefix. socks= wins over
// https=, which wins over an item with no prefix; an unrecognised prefix such as http= is warned
// about and skipped. The port is read with its base taken from its prefix, so "0x50" gives 80,
// while trailing letters or a value above 65535 reject the item.
TEST(ProxyDetect, ParseProxyListPrefersSocksThenHttps) {
  const struct {
    const char* text;
    ProxyType type;
    const char* host;
    std::uint16_t port;
    const char* warning;
  } cases[] = {
      {"http=p:80 https=q:443", PROXY_HTTPS, "q", 443, "unknown protocol [http]"},
      {"http=p:80;https=q:443\tsocks=s:1080", PROXY_SOCKS5, "s", 1080, nullptr},
      {"p", PROXY_NONE, "", 0, "Proxy address without port [p]"},
      {"p:80x", PROXY_NONE, "", 0, "Proxy address with invalid port [p]"},
      {"p:70000", PROXY_NONE, "", 0, "Proxy address with invalid port [p]"},
      {"p:0x50", PROXY_UNKNOWN, "p", 80, nullptr},
      {"a:1 b:2", PROXY_UNKNOWN, "a", 1, nullptr},  // equal preference keeps the first
      {"SOCKS=10.0.0.1:1080", PROXY_SOCKS5, "10.0.0.1", 1080, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test_support::LogCapture log(LS_WARNING);
    ProxySettings settings;
    // The return value is true exactly when a type other than PROXY_NONE was found.
    EXPECT_EQ(ParseProxyList(c.text, &settings), c.type != PROXY_NONE);
    EXPECT_EQ(settings.type, c.type);
    EXPECT_EQ(settings.address.HostOrIPString(), c.host);
    EXPECT_EQ(settings.address.Port(), c.port);
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
    }
  }
}

TEST(ProxyDetect, EnvironmentVariables) {
  const struct {
    const char* what;
    const char* http;
    const char* https;
    const char* no_proxy;
    const char* url;
    ProxyType type;
    const char* host;
    std::uint16_t port;
  } cases[] = {
      {"http by scheme", "http://proxy.lan:3128/", "socks5://s.lan:1080", nullptr, "http://a.example/", PROXY_HTTPS,
       "proxy.lan", 3128},
      {"https by scheme", "http://proxy.lan:3128/", "socks5://s.lan:1080", nullptr, "https://a.example/",
       PROXY_SOCKS5, "s.lan", 1080},
      {"bare address with credentials", "ann:pw@10.0.0.9:8080", nullptr, nullptr, "http://a.example/", PROXY_HTTPS,
       "10.0.0.9", 8080},
      {"bypassed", "http://proxy.lan:3128", nullptr, "localhost,.example", "http://a.example/", PROXY_NONE, "", 0},
      {"none set", nullptr, nullptr, nullptr, "http://a.example/", PROXY_NONE, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProxyEnvironment env(c.http, c.https, c.no_proxy);
    ProxySettings settings;
    // The call succeeds even when no proxy applies; the result then has type PROXY_NONE.
    EXPECT_TRUE(GetProxySettingsForUrl("orvane", c.url, &settings));
    EXPECT_EQ(settings.type, c.type);
    EXPECT_EQ(settings.address.HostOrIPString(), c.host);
    EXPECT_EQ(settings.address.Port(), c.port);
    EXPECT_TRUE(settings.username.empty());  // detection never fills credentials
  }
}

// The profile marked Default=1 is chosen although another is listed first, and its relative Path
// is joined to the directory with a trailing slash.
TEST(ProxyDetect, FirefoxProfilePreferences) {
  test_support::TempDir dir;
  dir.WriteFile("profiles.ini",
                "[Profile1]\nName=old\nIsRelative=1\nPath=old.profile\n\n"
                "[Profile0]\nName=main\nIsRelative=1\nPath=main.profile\nDefault=1\n");
  dir.WriteFile("main.profile/prefs.js",
                "# Mozilla User Preferences\n/* comment */\n"
                "user_pref(\"network.proxy.type\", 1);\n"
                "user_pref(\"network.proxy.ssl\", \"ssl.lan\");\n"
                "user_pref(\"network.proxy.ssl_port\", 8443);\n"
                "user_pref(\"network.proxy.socks\", \"socks.lan\");\n"
                "user_pref(\"network.proxy.socks_port\", 1080);\n"
                "user_pref(\"browser.startup.page\", 3);\n"
                "garbage line\n");
  EXPECT_EQ(FindFirefoxProfile(dir.path()), dir.path() + "/main.profile/");
  FirefoxPrefs prefs;
  test_support::LogCapture log(LS_WARNING);
  ASSERT_TRUE(ReadFirefoxPrefs(dir.path() + "/main.profile/prefs.js", &prefs));
  // Keys are stored without their "network.proxy." prefix, and preferences outside that prefix are
  // dropped.
  EXPECT_EQ(prefs["ssl"], "ssl.lan");
  EXPECT_EQ(prefs.count("browser.startup.page"), 0u);
  EXPECT_TRUE(log.Contains("Unparsed pref [garbage line]"));

  ProxySettings settings;
  ASSERT_TRUE(ReadFirefoxProxySettings(dir.path(), "http://a.example/", &settings));
  EXPECT_EQ(settings.type, PROXY_SOCKS5);
  EXPECT_EQ(settings.address.HostOrIPString(), "socks.lan");
  EXPECT_EQ(settings.address.Port(), 1080);
  EXPECT_EQ(settings.bypass_list, "localhost, 127.0.0.1");

  ProxySettings local;
  ASSERT_TRUE(ReadFirefoxProxySettings(dir.path(), "http://localhost/", &local));
  EXPECT_EQ(local.type, PROXY_NONE);
  ProxySettings nothing;
  // A directory without profiles makes the read fail.
  EXPECT_FALSE(ReadFirefoxProxySettings(dir.Join("missing"), "http://a.example/", &nothing));
}

// Runs one detection over given settings and returns the type it settled on.
ProxyType Classify(std::uint16_t port, int timeout_ms) {
  struct Done : sigslot::has_slots<> {
    void OnDone(SignalThread*) { done = true; }
    bool done = false;
  } done;
  // The worker is ended with Release after its done signal, not deleted.
  auto* detect = new AutoDetectProxy("orvane");
  ProxySettings given;
  given.type = PROXY_UNKNOWN;
  given.address = SocketAddress("http://127.0.0.1", port);
  detect->set_proxy_for_test(given);
  // Two probe time-outs, the second twice the first.
  detect->set_probe_timeouts(timeout_ms, 2 * timeout_ms);
  detect->SignalWorkDone.Connect(&done, &Done::OnDone);
  detect->Start();
  EXPECT_TRUE(test_support::RunThreadUntil([&] { return done.done; }));
  const ProxyType type = detect->proxy().type;
  EXPECT_EQ(detect->proxy().address.HostOrIPString(), "127.0.0.1");  // the http:// prefix is dropped
  detect->Release();
  return type;
}

TEST(AutoDetectProxy, ProbeClassifiesHttpsSocksAndSilentProxies) {
  test_support::FakeConnectProxy https;
  test_support::FakeSocksProxy socks;
  test_support::SilentServer silent;
  // Answering proxies have all the time a loaded machine needs; the silent one is given
  // up after two short time-outs.
  EXPECT_EQ(Classify(https.port(), 10000), PROXY_HTTPS);
  EXPECT_EQ(Classify(socks.port(), 10000), PROXY_SOCKS5);
  test_support::LogCapture log(LS_ERROR);
  // After both short time-outs pass with no answer, the type stays PROXY_UNKNOWN and an error
  // naming the detection is logged.
  EXPECT_EQ(Classify(silent.port(), 50), PROXY_UNKNOWN);
  EXPECT_TRUE(log.Contains("AutoDetectProxy detected"));
}

// http_proxy points at a fake CONNECT proxy, and the factory detects a proxy when a socket
// connects.
TEST(ProxySocketAdapter, DetectsThenConnectsThroughTheFoundProxy) {
  test_support::EchoServer echo;
  test_support::FakeConnectProxy proxy;
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  ProxyEnvironment env(address.c_str(), nullptr, nullptr);
  SslSocketFactory factory(CurrentThread()->SocketServer(), "orvane");  // auto-detection on by default
  struct Events : sigslot::has_slots<> {
    void OnConnect(AsyncSocket*) { connected = true; }
    void OnRead(AsyncSocket* s) {
      char b[64];
      int n = 0;
      while ((n = s->Recv(b, sizeof(b))) > 0) got.append(b, n);
    }
    bool connected = false;
    std::string got;
  } events;
  std::unique_ptr<AsyncSocket> socket(factory.CreateAsyncSocket(2, 1));
  ASSERT_NE(dynamic_cast<ProxySocketAdapter*>(socket.get()), nullptr);
  socket->SignalConnectEvent.Connect(&events, &Events::OnConnect);
  socket->SignalReadEvent.Connect(&events, &Events::OnRead);
  // Connect returns -1 with error 10035 and stays CS_CONNECTING while detection runs; the connect
  // event only comes once the tunnel stands.
  EXPECT_EQ(socket->Connect(SocketAddress("127.0.0.1", echo.tcp_port())), -1);
  EXPECT_EQ(socket->GetError(), 10035);
  EXPECT_EQ(socket->GetState(), AsyncSocket::CS_CONNECTING);
  test_support::LogCapture log(LS_VERBOSE);
  ASSERT_TRUE(test_support::RunThreadUntil([&] { return events.connected; }));
  EXPECT_EQ(proxy.Requests().size(), 1u) << log.Text();
  socket->Send("through", 7);
  EXPECT_TRUE(test_support::RunThreadUntil([&] { return events.got == "through"; }));

  std::unique_ptr<AsyncSocket> empty(factory.CreateAsyncSocket(2, 1));
  // An empty address fails at once with 10049 and starts no detection.
  EXPECT_EQ(empty->Connect(SocketAddress()), -1);
  EXPECT_EQ(empty->GetError(), 10049);
  // Destroyed while detecting: the detection is abandoned, nothing is raised.
  std::unique_ptr<AsyncSocket> abandoned(factory.CreateAsyncSocket(2, 1));
  abandoned->Connect(SocketAddress("127.0.0.1", echo.tcp_port()));
  abandoned.reset();
  // Its worker still ends by itself; the test waits for it rather than leave it running.
  EXPECT_TRUE(test_support::RunThreadUntil([] { return AutoDetectProxy::LiveCount() == 0; }));
}

}  // namespace
}  // namespace talk_base
