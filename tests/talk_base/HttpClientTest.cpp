/*
 * Runs the HTTP client end to end against a fake local server. Each test queues canned replies on
 * the server, builds a ClientRig that wires a client to the current thread's socket server through
 * an SSL socket factory and a reuse pool, then drives a transaction by pumping the thread until
 * the completion signal fires. The checks look both at the response the client assembled and at
 * the requests the server recorded. The recorded connection indices show whether a pooled socket
 * was reused. The cases cover body framings, keep-alive, redirects, protocol and network failures,
 * the single retry, name resolution and cancellation.
 */
#include "talk_base/http/HttpClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "talk_base/base/clock.h"
#include "talk_base/http/ReuseSocketPool.h"
#include "talk_base/proxy/SslSocketFactory.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeResolver.h"
#include "tests/support/HttpBodyText.h"
#include "tests/support/LogCapture.h"

namespace talk_base {
namespace {

using test_support::FakeHttpServer;
using test_support::HttpReply;
using test_support::HttpBodyText;

// A client on the test thread's own socket server, with the pool the requests use.
struct ClientRig : sigslot::has_slots<> {
  // Members are initialised in declaration order: the factory needs the thread's socket server,
  // the pool keeps a pointer to the factory, and the client keeps a pointer to the pool.
  // Reordering the fields below would hand each of them an object that is not built yet.
  explicit ClientRig(const FakeHttpServer& server, const std::string& agent = "orvane")
      : thread(*CurrentThread()),
        factory(thread.SocketServer(), agent),
        pool(&factory),
        client(agent, &pool),
        server_address(server.Host(), server.port()) {
    factory.SetProxy(ProxySettings());
    // The signals are connected once per rig. Run resets done and error but never completions, so
    // a test that runs several transactions can count the total signals across them.
    client.SignalHttpClientComplete.Connect(this, &ClientRig::OnComplete);
    client.SignalHeaderAvailable.Connect(this, &ClientRig::OnHeaders);
  }

  // Runs one transaction to its complete signal; false when the deadline passed.
  bool Run(HttpMethod method, const std::string& path, const std::string& body = "") {
    done = false;
    error = HE_DEFAULT;
    // Clearing the response and giving it a fresh memory stream keeps an earlier run's status,
    // headers and body from showing up in this run's checks; HttpBodyText reads this stream.
    client.response().Clear();
    client.response().set_body(std::make_unique<MemoryBufferStream>());
    client.request().method = method;
    client.request().path = path;
    // The server is set on every run, so a test can overwrite server_address after construction,
    // as the refused-connection and name tests do, and the next Run uses it.
    client.set_server(server_address);
    // Only POST gets content. A GET goes out with none, and the first test shows it still carries
    // Content-Length: 0.
    if (method == HV_POST) client.request().SetContent("text/plain", std::make_unique<MemoryBufferStream>(body.c_str()));
    client.StartTransaction();
    // The loop below pumps the thread in 10 ms slices until the completion signal arrives or 10
    // 000 ms pass. A false return means the transaction never finished, which the tests treat as
    // fatal.
    const std::uint32_t start = ClockMilliseconds();
    while (!done && MillisecondsSince(start) < 10000) thread.ProcessMessages(10);
    return done;
  }
  void OnComplete(HttpClient*, HttpErrorCode e) {
    done = true;
    error = e;
    ++completions;
  }
  // Records what the client announced once the headers were read: whether a body follows and its
  // declared size.
  void OnHeaders(HttpClient*, bool has_body, std::size_t size) {
    header_has_body = has_body;
    header_size = size;
  }

  Thread& thread;
  SslSocketFactory factory;
  ReuseSocketPool pool;
  HttpClient client;
  SocketAddress server_address;
  bool done = false;
  HttpErrorCode error = HE_DEFAULT;
  // Counts every completion signal this rig has received since construction.
  int completions = 0;
  bool header_has_body = false;
  std::size_t header_size = 0;
};

// The JSON body is 19 characters long, so the header signal must report a body of size 19 and the
// stream must hold it unchanged.
TEST(HttpClient, GetSendsCompletedHeadersAndReadsALengthBody) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("{\"version\":\"1.2.3\"}", "application/json"));
  ClientRig rig(server);
  ASSERT_TRUE(rig.Run(HV_GET, "/check?ver=1.0&token=secret"));
  EXPECT_EQ(rig.error, HE_NONE);
  EXPECT_EQ(rig.client.response().scode, 200u);
  EXPECT_EQ(HttpBodyText(rig.client.response()), "{\"version\":\"1.2.3\"}");
  EXPECT_TRUE(rig.header_has_body);
  EXPECT_EQ(rig.header_size, 19u);
  EXPECT_EQ(rig.completions, 1);

  // The server records requests on its own side, so the test waits for the first one before
  // reading it.
  ASSERT_TRUE(server.WaitForRequests(1));
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/check?ver=1.0&token=secret");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.Header("Content-Length"), "0");
  EXPECT_EQ(request.Header("User-Agent"), "orvane");
  EXPECT_EQ(request.Header("Connection"), "Keep-Alive");
  // The Host header is the server address with its port, as passed to set_server.
  EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST(HttpClient, PostSendsItsBody) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("accepted"));
  ClientRig rig(server);
  ASSERT_TRUE(rig.Run(HV_POST, "/submit", "a=1&b=2"));
  EXPECT_EQ(rig.error, HE_NONE);
  EXPECT_EQ(HttpBodyText(rig.client.response()), "accepted");
  ASSERT_TRUE(server.WaitForRequests(1));
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "a=1&b=2");
  EXPECT_EQ(request.Header("Content-Length"), "7");
  EXPECT_EQ(request.Header("Content-Type"), "text/plain");
}

TEST(HttpClient, BodiesInEveryFraming) {
  const std::string big(1024 * 1024, 'z');  // many buffers' worth: past the receive loop's passes per event
  struct Case {
    const char* what;
    HttpReply reply;
  };
  // With a chunk size of 5, the 19-character body goes out as chunks of 5, 5, 5 and 4.
  auto chunked = [](std::string body, std::size_t chunk) {
    HttpReply r = HttpReply::Ok(body);
    r.chunked = true;
    r.chunk_size = chunk;
    return r;
  };
  // Spreads the reply over several writes 2 ms apart, so the client has to resume parsing in the
  // middle of lines and chunks. The 26-letter body in 3-byte chunks makes 9 chunks, sent in 9
  // pieces.
  auto slow = [](HttpReply r, std::size_t pieces) {
    r.pieces = pieces;
    r.piece_delay_ms = 2;
    return r;
  };
  // Without Content-Length or chunking, the body ends only when the server closes the connection.
  auto until_close = [](std::string body) {
    HttpReply r = HttpReply::Ok(body);
    r.content_length = false;
    return r;
  };
  const Case cases[] = {
      {"length", HttpReply::Ok("0123456789")},
      {"empty", HttpReply::Ok("")},
      {"chunked", chunked("hello chunked world", 5)},
      {"chunked in slow pieces", slow(chunked("abcdefghijklmnopqrstuvwxyz", 3), 9)},
      {"length in slow pieces", slow(HttpReply::Ok("piece by piece by piece"), 6)},
      {"large length body", HttpReply::Ok(big)},
      {"large chunked body", chunked(big, 10000)},
      {"read until close", until_close("the rest of the stream")},
  };
  // Each case gets its own server and rig, so no pooled connection or queued reply carries over
  // between framings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer server;
    server.Enqueue(c.reply);
    ClientRig rig(server);
    ASSERT_TRUE(rig.Run(HV_GET, "/"));
    EXPECT_EQ(rig.error, HE_NONE);
    EXPECT_EQ(rig.client.response().scode, 200u);
    EXPECT_EQ(HttpBodyText(rig.client.response()), c.reply.body);
  }
}

TEST(HttpClient, KeepAliveReusesThePooledConnection) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("one"));
  server.Enqueue(HttpReply::Ok("two"));
  HttpReply closing = HttpReply::Ok("three");
  closing.close_after = true;  // answers with "Connection: close"
  server.Enqueue(closing);
  server.Enqueue(HttpReply::Ok("four"));
  ClientRig rig(server);
  // Captures verbose logging so the test can check that the pool announced a reuse.
  test_support::LogCapture log(LS_VERBOSE);
  for (const char* want : {"one", "two", "three", "four"}) {
    SCOPED_TRACE(want);
    ASSERT_TRUE(rig.Run(HV_GET, "/"));
    EXPECT_EQ(rig.error, HE_NONE);
    EXPECT_EQ(HttpBodyText(rig.client.response()), want);
  }
  EXPECT_TRUE(log.Contains("Reusing connection to: 127.0.0.1:" + std::to_string(server.port())));
  ASSERT_TRUE(server.WaitForRequests(4));
  const auto requests = server.Requests();
  // Index 0 means the first accepted connection. The first three requests share it, since the
  // client only opens a new socket after the third reply asks for a close.
  EXPECT_EQ(requests[0].connection, 0);
  EXPECT_EQ(requests[1].connection, 0);
  EXPECT_EQ(requests[2].connection, 0);
  EXPECT_EQ(requests[3].connection, 1);  // the answer said close: a new connection
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

// The server drops the idle kept-alive socket between runs. The client must not fail on that stale
// socket but connect again, which makes two accepted connections.
TEST(HttpClient, AnIdlePooledConnectionClosedByTheServerIsReplaced) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("one"));
  server.Enqueue(HttpReply::Ok("two"));
  ClientRig rig(server);
  ASSERT_TRUE(rig.Run(HV_GET, "/"));
  server.CloseConnections();
  ASSERT_TRUE(rig.Run(HV_GET, "/"));
  EXPECT_EQ(rig.error, HE_NONE);
  EXPECT_EQ(HttpBodyText(rig.client.response()), "two");
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

TEST(HttpClient, RedirectsHandedBackOrFollowed) {
  FakeHttpServer server;
  ClientRig rig(server);
  const std::string elsewhere = server.Url("/moved/here?x=1");

  // Never: the 302 itself comes back, with its location and without its body.
  rig.client.set_redirect_action(HttpClient::REDIRECT_NEVER);
  server.Enqueue(HttpReply::Redirect(302, elsewhere));
  ASSERT_TRUE(rig.Run(HV_GET, "/old"));
  EXPECT_EQ(rig.error, HE_NONE);
  EXPECT_EQ(rig.client.response().scode, 302u);
  std::string location;
  ASSERT_TRUE(rig.client.response().HasHeader(HH_LOCATION, &location));
  EXPECT_EQ(location, elsewhere);

  // Default: a GET follows, a POST does not; a 303 after a POST becomes a GET.
  rig.client.set_redirect_action(HttpClient::REDIRECT_DEFAULT);
  server.Enqueue(HttpReply::Redirect(302, elsewhere));
  server.Enqueue(HttpReply::Ok("arrived"));
  ASSERT_TRUE(rig.Run(HV_GET, "/old"));
  EXPECT_EQ(rig.client.response().scode, 200u);
  EXPECT_EQ(HttpBodyText(rig.client.response()), "arrived");

  server.Enqueue(HttpReply::Redirect(302, elsewhere));
  ASSERT_TRUE(rig.Run(HV_POST, "/form", "x"));
  EXPECT_EQ(rig.client.response().scode, 302u);

  server.Enqueue(HttpReply::Redirect(303, elsewhere));
  server.Enqueue(HttpReply::Ok("seen"));
  ASSERT_TRUE(rig.Run(HV_POST, "/form", "payload"));
  EXPECT_EQ(HttpBodyText(rig.client.response()), "seen");

  // The six requests, in order: /old (REDIRECT_NEVER), /old, the followed GET, the unfollowed POST
  // /form, the POST answered by 303, and the GET that the 303 turned it into. That GET carries no
  // Content-Type and no body.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[2].path, "/moved/here?x=1");
  EXPECT_EQ(requests[4].method, "POST");
  EXPECT_EQ(requests[5].method, "GET");
  EXPECT_EQ(requests[5].path, "/moved/here?x=1");
  EXPECT_FALSE(requests[5].HasHeader("Content-Type"));
  EXPECT_EQ(requests[5].body, "");
  EXPECT_EQ(rig.completions, 4);  // one signal per transaction, restarts included
}

TEST(HttpClient, StopsAfterFiveRedirectsAndNeverFollowsHttps) {
  FakeHttpServer server;
  ClientRig rig(server);
  // Six 302s are queued: the original request plus five follows uses all of them, and the sixth
  // 302 is handed back instead of being followed.
  for (int i = 0; i < 6; ++i) server.Enqueue(HttpReply::Redirect(302, server.Url("/loop")));
  ASSERT_TRUE(rig.Run(HV_GET, "/loop"));
  EXPECT_EQ(rig.client.response().scode, 302u);
  EXPECT_EQ(server.Requests().size(), 6u);

  FakeHttpServer second;
  ClientRig rig2(second);
  // A redirect to an https URL is returned as is. The server sees only the first request.
  second.Enqueue(HttpReply::Redirect(301, "https://127.0.0.1:" + std::to_string(second.port()) + "/secure"));
  ASSERT_TRUE(rig2.Run(HV_GET, "/"));
  EXPECT_EQ(rig2.client.response().scode, 301u);
  EXPECT_EQ(second.Requests().size(), 1u);
}

TEST(HttpClient, FailuresEndTheTransactionWithTheirError) {
  HttpReply mid_body;
  mid_body.kind = HttpReply::Kind::CloseMidBody;
  mid_body.body = std::string(5000, 'm');
  mid_body.mid_body_bytes = 1000;
  HttpReply header_line = HttpReply::Bytes("HTTP/1.1 200 OK\r\nNo colon here\r\n\r\n");
  struct Case {
    const char* what;
    std::vector<HttpReply> replies;
    HttpErrorCode error;
    // The expected status is 500 when the failure came before a status line was accepted, and 200
    // when the status line had already been parsed.
    std::uint32_t status;
    std::size_t requests;
  };
  // The mid-body case announces 5000 bytes but closes after 1000, which ends with HE_DISCONNECTED.
  // Two drops before any answer use up the single retry, so two requests are recorded.
  const Case cases[] = {
      {"closed mid-body", {mid_body}, HE_DISCONNECTED, 200, 1},
      {"malformed status line", {HttpReply::Bytes("HTTP/9.9 200 OK\r\n\r\n")}, HE_PROTOCOL, 500, 1},
      {"garbage status line", {HttpReply::Bytes("hello there\r\n\r\n")}, HE_PROTOCOL, 500, 1},
      {"malformed header line", {header_line}, HE_PROTOCOL, 200, 1},
      {"bad chunk size", {HttpReply::Bytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")},
       HE_PROTOCOL, 200, 1},
      {"dropped twice before any answer",
       {HttpReply::Of(HttpReply::Kind::CloseWithoutAnswer), HttpReply::Of(HttpReply::Kind::CloseWithoutAnswer)},
       HE_DISCONNECTED, 500, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer server;
    for (const HttpReply& r : c.replies) server.Enqueue(r);
    ClientRig rig(server);
    ASSERT_TRUE(rig.Run(HV_GET, "/"));
    EXPECT_EQ(rig.error, c.error);
    EXPECT_EQ(rig.client.response().scode, c.status);
    EXPECT_EQ(server.Requests().size(), c.requests);
    // Whatever the failure, each transaction signals completion exactly once.
    EXPECT_EQ(rig.completions, 1);
  }
}

// A connection that closes before any answer is retried once on a new connection (index 1). The
// POST body stream is read again from its start for the second attempt.
TEST(HttpClient, RetriesOnceWhenTheConnectionDropsBeforeAnyAnswer) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Of(HttpReply::Kind::CloseWithoutAnswer));
  server.Enqueue(HttpReply::Ok("second time lucky"));
  ClientRig rig(server);
  ASSERT_TRUE(rig.Run(HV_POST, "/upload", "body survives the retry"));
  EXPECT_EQ(rig.error, HE_NONE);
  EXPECT_EQ(HttpBodyText(rig.client.response()), "second time lucky");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, "body survives the retry");  // the body was rewound
  EXPECT_EQ(requests[1].connection, 1);
}

TEST(HttpClient, RefusedConnectionAndUnknownName) {
  int port = 0;
  {
    // The server is destroyed at the end of this block, so its port is left with no listener and a
    // connect to it is refused.
    FakeHttpServer gone;  // a port that was free a moment ago and now has no listener
    port = gone.port();
  }
  FakeHttpServer server;
  ClientRig rig(server);
  rig.server_address = SocketAddress("127.0.0.1", static_cast<std::uint16_t>(port));
  ASSERT_TRUE(rig.Run(HV_GET, "/"));
  // A refused connect ends with HE_CONNECT_FAILED and the default status 500. The unresolvable
  // name below ends with the same error code.
  EXPECT_EQ(rig.error, HE_CONNECT_FAILED);
  EXPECT_EQ(rig.client.response().scode, 500u);

  test_support::ScopedNotFoundNames no_such_names;
  rig.server_address = SocketAddress("no-such-host.invalid", 80);
  ASSERT_TRUE(rig.Run(HV_GET, "/"));
  EXPECT_EQ(rig.error, HE_CONNECT_FAILED);
}

TEST(HttpClient, ResolvesAHostName) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("by name"));
  ClientRig rig(server);
  rig.server_address = SocketAddress("localhost", server.port());
  ASSERT_TRUE(rig.Run(HV_GET, "/"));
  EXPECT_EQ(rig.error, HE_NONE);
  EXPECT_EQ(HttpBodyText(rig.client.response()), "by name");
  // The Host header keeps the name as the caller gave it, not the address it resolved to.
  EXPECT_EQ(server.Requests()[0].Header("Host"), "localhost:" + std::to_string(server.port()));
}

TEST(HttpClient, ResetCancelsATransferInProgress) {
  FakeHttpServer server;
  // The server reads the request but never answers, so the transfer stays open until the client is
  // reset.
  server.Enqueue(HttpReply::Of(HttpReply::Kind::Silence));
  ClientRig rig(server);
  rig.client.request().path = "/";
  rig.client.set_server(rig.server_address);
  rig.client.StartTransaction();
  const std::uint32_t start = ClockMilliseconds();
  while (server.Requests().empty() && MillisecondsSince(start) < 10000) rig.thread.ProcessMessages(5);
  ASSERT_EQ(server.Requests().size(), 1u);
  // done is checked right after reset, with no further message pumping. So the cancellation signal
  // fires inside reset, carrying HE_CANCELLED and the default status 500.
  rig.client.reset();
  EXPECT_TRUE(rig.done);
  EXPECT_EQ(rig.error, HE_CANCELLED);
  EXPECT_EQ(rig.client.response().scode, 500u);
}

}  // namespace
}  // namespace talk_base
