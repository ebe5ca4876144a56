/*
 * Drives HttpRequest and AsyncHttpRequest against a local fake server and checks bodies, status
 * codes, redirects, time-outs, TLS and cancellation. SendSync runs a blocking Send and copies out
 * the error, status, body and redirect location. AsyncRun owns an AsyncHttpRequest: it starts the
 * request and pumps the test thread's messages until SignalWorkDone arrives. Its slot then copies
 * the results and releases the request. Several tests capture the log at LS_INFO to check what is
 * written when a request starts, times out or is cancelled.
 */
#include "talk_base/web/AsyncHttpRequest.h"
#include "talk_base/web/HttpRequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "talk_base/base/clock.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/thread/CurrentThreadRegistry.h"
#include "talk_base/thread/Thread.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeTlsServer.h"
#include "tests/support/HttpBodyText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TrustedTestCa.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

using test_support::FakeHttpServer;
using test_support::HttpReply;
using test_support::HttpBodyText;

struct SyncOutcome {
  HttpErrorCode error;
  std::uint32_t status;
  std::string body;
  std::string redirect;
};

// The time-out defaults to the shared wait deadline, and a test can shorten it, as the time-out
// test does with 100 ms. Setting secure asks for TLS on the same port.
SyncOutcome SendSync(const FakeHttpServer& server, const std::string& path,
                     int timeout_ms = test_support::kWaitDeadlineMs, bool secure = false) {
  HttpRequest request("orvane");
  request.set_host(server.Host());
  request.set_port(server.port());
  request.set_secure(secure);
  request.set_timeout(timeout_ms);
  request.request().path = path;
  request.response().set_body(std::make_unique<MemoryBufferStream>());
  request.Send();
  // The status is read even when the request fails, and the failure tests expect 500 there.
  return {request.error(), request.response().scode, HttpBodyText(request.response()), request.response_redirect()};
}

TEST(HttpRequest, SendRunsToTheEndOnTheCallingThread) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("1.2.10.0"));
  test_support::LogCapture log(LS_INFO);
  const SyncOutcome out = SendSync(server, "/version?uid=42&token=t0ken");
  EXPECT_EQ(out.error, HE_NONE);
  EXPECT_EQ(out.status, 200u);
  EXPECT_EQ(out.body, "1.2.10.0");
  EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "orvane");
  EXPECT_TRUE(log.Contains("HttpRequest start: 127.0.0.1/version"));
  EXPECT_FALSE(log.Contains("t0ken"));  // queries stay out of the log
}

TEST(HttpRequest, SendWorksOnAPlainOsThread) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("from a plain thread"));
  ASSERT_NE(CurrentThread(), nullptr);  // the registry wraps this thread, never the plain one
  SyncOutcome out{};
  // The lambda runs SendSync on a thread the registry never wrapped, so Send must work with no
  // talk_base thread current there. The join finishes before out is read.
  std::thread([&] { out = SendSync(server, "/"); }).join();
  EXPECT_EQ(out.error, HE_NONE);
  EXPECT_EQ(out.body, "from a plain thread");
}

TEST(HttpRequest, RedirectComesBackWithItsLocation) {
  FakeHttpServer server;
  // The redirect is not followed: one request reaches the server, and the 302 comes back with its
  // Location.
  server.Enqueue(HttpReply::Redirect(302, "http://update.example/new"));
  const SyncOutcome out = SendSync(server, "/old");
  EXPECT_EQ(out.error, HE_NONE);
  EXPECT_EQ(out.status, 302u);
  EXPECT_EQ(out.redirect, "http://update.example/new");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpRequest, TimeOutLeavesStatus500AndAnError) {
  FakeHttpServer server;
  // The server accepts the request but answers nothing, so the 100 ms time-out is what ends the
  // send.
  server.Enqueue(HttpReply::Of(HttpReply::Kind::Silence));
  const SyncOutcome out = SendSync(server, "/", 100);
  EXPECT_EQ(out.status, 500u);
  EXPECT_NE(out.error, HE_NONE);
}

// Runs an AsyncHttpRequest to its completion signal on the test thread.
struct AsyncRun : sigslot::has_slots<> {
  // The request is made on the heap with the server's host and port and a memory body. Its
  // completion signal is wired to OnDone before Run starts it.
  AsyncRun(const FakeHttpServer& server, const std::string& path) : request(new AsyncHttpRequest("orvane")) {
    request->set_host(server.Host());
    request->set_port(server.port());
    request->request().path = path;
    request->response().set_body(std::make_unique<MemoryBufferStream>());
    request->SignalWorkDone.Connect(this, &AsyncRun::OnDone);
  }
  // OnDone nulls request after releasing it, so the destructor destroys only a request that never
  // signalled completion, as when Run's deadline passes.
  ~AsyncRun() {
    if (request != nullptr) request->Destroy(true);
  }
  // Pumps the current thread's messages in 10 ms slices for at most 10000 ms, then returns whether
  // OnDone ran for this request.
  bool Run() {
    request->Start();
    Thread& thread = *CurrentThread();
    const std::uint32_t start = ClockMilliseconds();
    while (!done && MillisecondsSince(start) < 10000) thread.ProcessMessages(10);
    return done;
  }
  void OnDone(SignalThread* thread) {
    // done is set only when the signal came from this run's own request.
    done = thread == request;
    on_creator = CurrentThread()->IsCurrent();
    error = request->error();
    status = request->response().scode;
    body = HttpBodyText(request->response());
    redirect = request->response_redirect();
    // All results are copied out before Release, and the request is not touched after it. Nulling
    // request keeps the destructor from destroying it again.
    request->Release();
    request = nullptr;
  }
  AsyncHttpRequest* request;
  bool done = false;
  bool on_creator = false;
  // Holds HE_DEFAULT until OnDone copies the real error.
  HttpErrorCode error = HE_DEFAULT;
  std::uint32_t status = 0;
  std::string body, redirect;
};

TEST(AsyncHttpRequest, CompletesOnTheCreatingThread) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Ok("{\"ver\":\"2.0\"}"));
  AsyncRun run(server, "/check?x=1");
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(run.on_creator);
  EXPECT_EQ(run.error, HE_NONE);
  EXPECT_EQ(run.status, 200u);
  EXPECT_EQ(run.body, "{\"ver\":\"2.0\"}");
  EXPECT_EQ(server.Requests()[0].path, "/check?x=1");
}

TEST(AsyncHttpRequest, RedirectDelayedStartAndHttps) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Redirect(302, "http://other/x"));
  AsyncRun redirected(server, "/");
  // Even with a 20 ms start delay, the request must complete within Run's deadline.
  redirected.request->set_start_delay(20);
  ASSERT_TRUE(redirected.Run());
  EXPECT_EQ(redirected.status, 302u);
  EXPECT_EQ(redirected.redirect, "http://other/x");

  // https goes through a TLS front to the same server, trusted through the test's CA.
  test_support::TrustedTestCa ca;
  // The TLS front relays to the same server, so that server's Requests() list grows to two: the
  // redirect's request and this one.
  test_support::FakeTlsServer tls(ca.IssueLoopback(), test_support::FakeTlsServer::RelayTo(server.port()));
  server.Enqueue(HttpReply::Ok("secret"));
  AsyncRun secure(server, "/s?token=1");
  // Port and secure are changed after construction but before Start, to point the request at the
  // TLS front.
  secure.request->set_port(tls.port());
  secure.request->set_secure(true);
  ASSERT_TRUE(secure.Run());
  EXPECT_EQ(secure.error, HE_NONE);
  EXPECT_EQ(secure.body, "secret");
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].path, "/s?token=1");
}

TEST(HttpRequest, HttpsGoesOverTlsAndNeverInTheClear) {
  test_support::TrustedTestCa ca;
  FakeHttpServer backend;
  backend.Enqueue(HttpReply::Ok("over tls"));
  test_support::FakeTlsServer tls(ca.IssueLoopback(), test_support::FakeTlsServer::RelayTo(backend.port()));
  HttpRequest request("orvane");
  request.set_host("localhost");
  request.set_port(tls.port());
  request.set_secure(true);
  request.set_timeout(10000);
  request.request().path = "/version";
  request.response().set_body(std::make_unique<MemoryBufferStream>());
  request.Send();
  EXPECT_EQ(request.error(), HE_NONE);
  EXPECT_EQ(HttpBodyText(request.response()), "over tls");

  // An expired certificate has an error of its own.
  test_support::FakeTlsServer expired(ca.IssueLoopback(true), test_support::FakeTlsServer::RelayTo(backend.port()));
  // The same request object is reused with a new port and sent again.
  request.set_port(expired.port());
  request.Send();
  EXPECT_EQ(request.error(), HE_CERTIFICATE_EXPIRED);
  // The count is still one, because the failed handshake kept the second request from reaching the
  // backend.
  EXPECT_EQ(backend.Requests().size(), 1u);

  // A plain server cannot make the handshake: the request fails and the server never
  // sees the request's text.
  FakeHttpServer plain;
  // Sends with secure set and a 1000 ms time-out to a plain server, so the handshake cannot
  // finish.
  const SyncOutcome out = SendSync(plain, "/private?token=t0ken", 1000, true);
  EXPECT_NE(out.error, HE_NONE);
  EXPECT_EQ(out.status, 500u);
  // Whatever the plain server parsed as requests, no path may carry the token.
  for (const auto& r : plain.Requests()) EXPECT_EQ(r.path.find("t0ken"), std::string::npos);
}

TEST(AsyncHttpRequest, TimeOutReportsAnErrorWithStatus500) {
  struct Case {
    const char* what;
    HttpReply reply;
  };
  // Ten bytes of a declared hundred and then nothing, on an open connection: the time-out
  // is the only way out, however slowly the machine runs.
  HttpReply stalled_body = HttpReply::Bytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(10, 'x'));
  // With close_after false, the connection stays open after the ten bytes, so the client keeps
  // waiting for the other ninety.
  stalled_body.close_after = false;
  const Case cases[] = {{"silence", HttpReply::Of(HttpReply::Kind::Silence)}, {"body stalls", stalled_body}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHttpServer server;
    server.Enqueue(c.reply);
    test_support::LogCapture log(LS_INFO);
    AsyncRun run(server, "/");
    // Set before Run starts the request. The 100 ms time-out is far below Run's 10000 ms, which
    // leaves the slot time to report.
    run.request->set_timeout(100);
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.status, 500u);
    // In both cases a time-out reports HE_CANCELLED with status 500.
    EXPECT_EQ(run.error, HE_CANCELLED);
    EXPECT_TRUE(log.Contains("HttpRequest timed out"));
  }
}

TEST(AsyncHttpRequest, DestroyWhileRunningStopsIt) {
  FakeHttpServer server;
  server.Enqueue(HttpReply::Of(HttpReply::Kind::Silence));
  test_support::LogCapture log(LS_INFO);
  auto* request = new AsyncHttpRequest("orvane");
  request->set_host(server.Host());
  request->set_port(server.port());
  request->request().path = "/";
  request->Start();
  // Waits until the server holds the request, so Destroy hits a request already in flight.
  ASSERT_TRUE(server.WaitForRequests(1));
  // Destroy(true) on a running request cancels it, which the log line checked below records. The
  // request is not released afterwards.
  request->Destroy(true);
  EXPECT_TRUE(log.Contains("HttpRequest cancelled"));
}

}  // namespace
}  // namespace talk_base
