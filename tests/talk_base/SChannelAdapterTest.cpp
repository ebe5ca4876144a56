/*
 * Drives a client-side SChannelAdapter on the test thread against a FakeTlsServer that runs a
 * scripted handler, with server certificates issued by test CAs. TlsClient wraps the adapter and
 * records its connect, read and close signals. Each test calls Connect, then pumps the thread with
 * RunThreadUntil until the recorded state changes. The cases cover the exchange after the
 * handshake and certificate failures with their security codes. They also cover where trusted CAs
 * come from (ORVANE_CA_FILE, SSL_CERT_DIR, SSL_CERT_FILE), records split on read and on send, data
 * ordered before close, and a restartable adapter handshaking twice.
 */
#include "talk_base/proxy/SChannelAdapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "talk_base/base/clock.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/SocketServer.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/RunThread.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrustedTestCa.h"

namespace talk_base {
namespace {

using test_support::FakeTlsServer;
using test_support::TestCa;
using test_support::TlsServerConnection;

// A TLS client on this thread that collects what it reads and how it ended.
struct TlsClient : sigslot::has_slots<> {
  // The adapter wraps a socket from the current thread's socket server, so its signals only reach
  // these slots while this thread's messages are pumped.
  explicit TlsClient(bool ignore_bad_cert = false) {
    adapter.reset(SslAdapterFactory(CurrentThread()->SocketServer()->CreateAsyncSocket(2, 1)));
    adapter->set_ignore_bad_cert(ignore_bad_cert);
    adapter->SignalConnectEvent.Connect(this, &TlsClient::OnConnect);
    adapter->SignalReadEvent.Connect(this, &TlsClient::OnRead);
    adapter->SignalCloseEvent.Connect(this, &TlsClient::OnClose);
  }
  // StartTls comes before Connect, so the handshake follows the TCP connect. A connect still
  // pending counts as started, because its outcome arrives later through the connect or close
  // signal.
  bool Connect(std::uint16_t port, const std::string& name) {
    EXPECT_EQ(adapter->StartTls(name, false), 0);
    const int rc = adapter->Connect(SocketAddress("127.0.0.1", port));
    return rc == 0 || IsBlockingError(*adapter);
  }
  void OnConnect(AsyncSocket*) { connected = true; }
  // The loop stops at the first Recv that returns zero or less, so a would-block ends the drain
  // until the next read event.
  void OnRead(AsyncSocket*) {
    char buffer[1000];  // smaller than a record, so one event takes several reads
    int n = 0;
    while ((n = adapter->Recv(buffer, sizeof(buffer))) > 0) received.append(buffer, n);
  }
  // The tests compare close_code with a kSec value for a rejected certificate, and expect zero for
  // the peer's orderly close.
  void OnClose(AsyncSocket*, int code) {
    closed = true;
    close_code = code;
  }
  std::unique_ptr<SChannelAdapter> adapter;
  bool connected = false;
  bool closed = false;
  int close_code = 0;
  std::string received;
};

// Holds a trusted test CA for the whole test. Server certificates issued from it are expected to
// pass the client's checks.
struct Trust {
  test_support::TrustedTestCa ca;
};

TEST(SChannelAdapter, ExchangesPlainTextOverTheHandshake) {
  Trust trust;
  FakeTlsServer server(trust.ca.IssueLoopback(), [](TlsServerConnection& c) {
    if (c.Read(4) == "ping") c.Write("pong");
    c.Read(1, 2000);  // hold the connection until the client goes
  });
  // An address and a host name are each checked against the same loopback certificate.
  for (const char* name : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(name);
    TlsClient client;
    ASSERT_TRUE(client.Connect(server.port(), name));
    EXPECT_EQ(client.adapter->Send("early", 5), -1);  // before the handshake: would block
    EXPECT_EQ(client.adapter->GetError(), 10035);
    // A second StartTls on an adapter whose connection is already under way is refused.
    EXPECT_EQ(client.adapter->StartTls(name, false), kErrorInvalidOperation);
    // Waiting on either signal makes a failed handshake fail the next assertion instead of timing
    // out.
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return client.connected || client.closed; }));
    ASSERT_TRUE(client.connected);
    EXPECT_EQ(client.adapter->GetState(), AsyncSocket::CS_CONNECTED);
    EXPECT_EQ(client.adapter->Send("ping", 4), 4);
    EXPECT_TRUE(test_support::RunThreadUntil([&] { return client.received == "pong"; }));
  }
}

TEST(SChannelAdapter, CertificateFailuresCarryTheirSecurityCodes) {
  Trust trust;
  TestCa stranger("Someone Else's CA");
  struct Case {
    const char* what;
    test_support::TestCertificate cert;
    const char* name;
    std::uint32_t want;
  };
  // Each certificate breaks one check: a name it does not list, an address it does not list,
  // expiry, and a root the client does not trust.
  const Case cases[] = {
      {"wrong host name", trust.ca.IssueLoopback(), "other.example", kSecWrongPrincipal},
      {"wrong address", trust.ca.Issue({"localhost"}, {"127.0.0.2"}), "127.0.0.1", kSecWrongPrincipal},
      {"expired", trust.ca.IssueLoopback(true), "localhost", kSecCertExpired},
      {"untrusted root", stranger.IssueLoopback(), "localhost", kSecUntrustedRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeTlsServer server(c.cert, [](TlsServerConnection&) {});
    TlsClient client;
    ASSERT_TRUE(client.Connect(server.port(), c.name));
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return client.connected || client.closed; }));
    EXPECT_FALSE(client.connected);
    // The same code reaches both the close signal and GetError. Send fails afterwards, and the
    // server never counts a finished handshake.
    EXPECT_EQ(static_cast<std::uint32_t>(client.close_code), c.want);
    EXPECT_EQ(static_cast<std::uint32_t>(client.adapter->GetError()), c.want);
    EXPECT_EQ(client.adapter->Send("x", 1), -1);
    EXPECT_EQ(server.HandshakesCompleted(), 0);
  }
}

TEST(SChannelAdapter, TheCaFileVariableAddsATrustedCa) {
  test_support::TempDir dir;
  TestCa ca("Deployment CA");
  const std::string file = ca.WriteCaFile(dir.Join("deployment.pem"));
  FakeTlsServer server(ca.IssueLoopback(), [](TlsServerConnection& c) { c.Write("trusted"); });
  // One server serves both rounds: the variable is set first, then cleared, and the deployment CA
  // is trusted only while ORVANE_CA_FILE names its file.
  for (const bool set : {true, false}) {
    SCOPED_TRACE(set);
    if (set) {
      setenv("ORVANE_CA_FILE", file.c_str(), 1);
    } else {
      unsetenv("ORVANE_CA_FILE");
    }
    TlsClient client;
    ASSERT_TRUE(client.Connect(server.port(), "localhost"));
    // The wait also ends on close, so an untrusted round finishes promptly and the connected flag
    // decides the case.
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return client.received == "trusted" || client.closed; }));
    EXPECT_EQ(client.connected, set);
  }
}

// The system's store is the hashed certificate folder (SSL_CERT_DIR stands in for the
// system's here), and the bundle (SSL_CERT_FILE) only where no hashed folder exists: its
// whole parse would cost each program's first TLS connection tens of milliseconds.
TEST(SChannelAdapter, TheSystemStoreIsTheHashedFolderElseTheBundle) {
  test_support::TempDir dir;
  TestCa ca("System CA");
  const std::string bundle = ca.WriteCaFile(dir.Join("bundle.pem"));
  const std::string hashed = dir.Join("hashed"), plain = dir.Join("plain"), other = dir.Join("other");
  for (const std::string& folder : {hashed, plain, other}) std::filesystem::create_directory(folder);
  ca.WriteHashedCa(hashed);
  ca.WriteCaFile(plain + "/system-ca.pem");  // certificates, but none under its hash name
  // This folder is hashed but holds a different CA, so it counts as the system store while lacking
  // the one the server uses.
  TestCa("Another CA").WriteHashedCa(other);
  struct Case {
    const char* what;
    std::string cert_dir, cert_file;
    bool trusted;
  };
  // SSL_CERT_DIR may list several folders joined by colons. An empty cert_file leaves
  // SSL_CERT_FILE unset for that case.
  const Case cases[] = {
      {"hashed folder", hashed, dir.Join("missing.pem"), true},
      {"folder without hash names: the bundle", plain, bundle, true},
      {"no folder: the bundle", dir.Join("missing"), bundle, true},
      {"one of several folders hashed", other + ":" + hashed, "", true},
      {"hashed folder without the CA, the bundle with it: not read", other, bundle, false},
      {"neither has the CA", plain, dir.Join("missing.pem"), false},
  };
  FakeTlsServer server(ca.IssueLoopback(), [](TlsServerConnection& c) { c.Write("trusted"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Turns an empty string into nullptr rather than an empty value, for cases where the variable
    // should be absent.
    const auto env = [](const std::string& value) { return value.empty() ? nullptr : value.c_str(); };
    test_support::ScopedEnv cert_dir("SSL_CERT_DIR", env(c.cert_dir)), cert_file("SSL_CERT_FILE", env(c.cert_file));
    TlsClient client;
    ASSERT_TRUE(client.Connect(server.port(), "localhost"));
    ASSERT_TRUE(test_support::RunThreadUntil([&] { return client.received == "trusted" || client.closed; }));
    EXPECT_EQ(client.connected, c.trusted);
    if (!c.trusted) {
      // Every untrusted case closes with kSecUntrustedRoot, since the certificate is otherwise
      // valid for localhost.
      EXPECT_EQ(static_cast<std::uint32_t>(client.close_code), kSecUntrustedRoot);
    }
  }
}

TEST(SChannelAdapter, IgnoreBadCertificateModeSkipsTheChecks) {
  TestCa stranger("Someone Else's CA");
  // The certificate is expired, issued by an unknown root and requested under another name.
  // Reading hello therefore shows that all three checks are skipped.
  FakeTlsServer server(stranger.IssueLoopback(true), [](TlsServerConnection& c) { c.Write("hello"); });
  TlsClient client(true);
  ASSERT_TRUE(client.Connect(server.port(), "wrong.example"));
  EXPECT_TRUE(test_support::RunThreadUntil([&] { return client.received == "hello"; }));
}

TEST(SChannelAdapter, RecordSplitAcrossReadsIsDecryptedWhole) {
  Trust trust;
  std::string text;
  // Appending lines until the text passes 40000 bytes makes it larger than two full 16 KB TLS
  // records, so it spans several records.
  for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i) + "\n";
  FakeTlsServer server(trust.ca.IssueLoopback(), [&](TlsServerConnection& c) {
    c.Write(text, 7, 15);
    c.Read(1, 2000);
  });
  TlsClient client;
  ASSERT_TRUE(client.Connect(server.port(), "localhost"));
  // Stopping on close too turns a lost or garbled record into a content mismatch rather than a
  // timeout.
  EXPECT_TRUE(test_support::RunThreadUntil([&] { return client.received.size() >= text.size() || client.closed; }));
  EXPECT_EQ(client.received, text);
}

TEST(SChannelAdapter, DataBeforeCloseIsReadBeforeTheCloseSignal) {
  Trust trust;
  FakeTlsServer server(trust.ca.IssueLoopback(), [](TlsServerConnection& c) {
    c.Write("last words");
    c.Close();
  });
  TlsClient client;
  ASSERT_TRUE(client.Connect(server.port(), "localhost"));
  // The server closes straight after writing, so the adapter must hand over the pending data
  // through reads before signalling close.
  ASSERT_TRUE(test_support::RunThreadUntil([&] { return client.closed; }));
  EXPECT_EQ(client.received, "last words");
  // An orderly close from the peer carries code zero.
  EXPECT_EQ(client.close_code, 0);
}

TEST(SChannelAdapter, LargeSendLeavesAsSeveralRecordsInOrder) {
  Trust trust;
  // The repeating a-to-z pattern exposes any reordered or dropped byte. 100000 bytes is more than
  // one 16 KB record, so the data must leave as several records.
  std::string text(100000, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  std::string got;
  FakeTlsServer server(trust.ca.IssueLoopback(), [&](TlsServerConnection& c) {
    got = c.Read(text.size());
    c.Write("done");
    c.Read(1, 2000);
  });
  TlsClient client;
  ASSERT_TRUE(client.Connect(server.port(), "localhost"));
  ASSERT_TRUE(test_support::RunThreadUntil([&] { return client.connected; }));
  const int sent = client.adapter->Send(text.data(), text.size());
  // One Send takes the whole buffer rather than one record's worth.
  EXPECT_EQ(sent, static_cast<int>(text.size()));
  EXPECT_TRUE(test_support::RunThreadUntil([&] { return client.received == "done"; }));
  EXPECT_EQ(got, text);
}

TEST(SChannelAdapter, RestartableAdapterHandshakesAgainAfterClose) {
  Trust trust;
  FakeTlsServer server(trust.ca.IssueLoopback(), [](TlsServerConnection& c) {
    c.Write("hi");
    c.Read(1, 2000);
  });
  TlsClient client;
  // Restartable mode is set once. Each Connect in the loop then handshakes again without a further
  // StartTls.
  ASSERT_EQ(client.adapter->StartTls("localhost", true), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    client.received.clear();
    client.adapter->Connect(SocketAddress("127.0.0.1", server.port()));
    EXPECT_TRUE(test_support::RunThreadUntil([&] { return client.received == "hi"; }));
    client.adapter->Close();
    // After Close the adapter is back in SSL_WAIT, ready for the next Connect to start a new
    // handshake.
    EXPECT_EQ(client.adapter->ssl_state(), SChannelAdapter::SSL_WAIT);
  }
  // The server counts one completed handshake per round, two in all.
  EXPECT_TRUE(test_support::RunThreadUntil([&] { return server.HandshakesCompleted() == 2; }));
}

}  // namespace
}  // namespace talk_base
