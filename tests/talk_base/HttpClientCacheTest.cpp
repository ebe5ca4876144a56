/*
 * Runs HttpRequest against a FakeHttpServer, with a DiskCache in a temporary folder and a fake
 * clock read from g_now. The first tests check that a fresh answer is served from the cache, that
 * a stale one is revalidated with its ETag, and that answers which may not be stored are fetched
 * again. The last test checks the freshness and validator rules directly. Send returns only once
 * the exchange is over, so each Get can read its result straight away. g_now is global and reset
 * to kStart by every CachedClient.
 */
#include "talk_base/http/HttpClient.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "talk_base/files/DiskCache.h"
#include "talk_base/http/http_cache.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/stream/stream_functions.h"
#include "talk_base/web/HttpRequest.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/HttpBodyText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

using test_support::FakeHttpServer;
using test_support::HttpReply;

// Every Date header and every clock reading is measured from kStart, so ages are simply g_now -
// kStart.
constexpr std::int64_t kStart = 1700000000;
std::int64_t g_now = kStart;
// Handed to the client as its clock, so moving g_now moves time for the cache.
std::int64_t Now() { return g_now; }

std::string HttpDate(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  // Formats the HTTP date form in GMT; gmtime_r gives UTC no matter the local zone.
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

HttpReply Cacheable(const std::string& body, const std::string& control, const std::string& etag = "") {
  HttpReply reply = HttpReply::Ok(body);
  // Dated kStart, so a max-age of N keeps the answer fresh until kStart + N.
  reply.headers.push_back({"Date", HttpDate(kStart)});
  reply.headers.push_back({"Cache-Control", control});
  if (!etag.empty()) reply.headers.push_back({"ETag", etag});
  return reply;
}

struct CachedClient {
  CachedClient() {
    cache.Initialize(dir.path(), 1 << 20);
    g_now = kStart;
  }
  std::pair<std::uint32_t, std::string> Get(const FakeHttpServer& server, const std::string& path) {
    HttpRequest request("orvane");
    request.set_host(server.Host());
    request.set_port(server.port());
    request.set_timeout(test_support::kWaitDeadlineMs);
    request.client().set_cache(&cache);
    request.client().set_clock_for_testing(&Now);
    request.request().path = path;
    // A memory body stream is needed so HttpBodyText can read back what arrived.
    request.response().set_body(std::make_unique<MemoryBufferStream>());
    request.Send();
    EXPECT_EQ(request.error(), HE_NONE);
    return {request.response().scode, test_support::HttpBodyText(request.response())};
  }
  test_support::TempDir dir;
  DiskCache cache;
};

TEST(HttpClientCache, FreshAnswersComeFromTheCache) {
  FakeHttpServer server;
  server.Enqueue(Cacheable("kept", "max-age=100"));
  CachedClient c;
  EXPECT_EQ(c.Get(server, "/p?x=1"), std::make_pair(200u, std::string("kept")));
  // 50 seconds is within max-age=100, so the second Get never reaches the server.
  g_now = kStart + 50;
  EXPECT_EQ(c.Get(server, "/p?x=1"), std::make_pair(200u, std::string("kept")));
  EXPECT_EQ(server.Requests().size(), 1u);

  // The header file leaves the connection's own headers out.
  std::unique_ptr<ByteStream> headers = c.cache.ReadResource("GET_http://127.0.0.1:" + std::to_string(server.port()) + "/p?x=1", 0);
  ASSERT_NE(headers, nullptr);
  std::string text, line;
  while (StreamReadLine(headers.get(), &line) == StreamResult::Success) text += line + "\n";
  EXPECT_NE(text.find("Cache-Control: max-age=100\r\n"), std::string::npos);
  EXPECT_EQ(text.find("Connection"), std::string::npos);
}

TEST(HttpClientCache, StaleAnswersAreValidated) {
  FakeHttpServer server;
  server.Enqueue(Cacheable("version one", "max-age=10", "\"e1\""));
  HttpReply not_modified = HttpReply::Ok("");
  not_modified.status = 304;
  not_modified.reason = "Not Modified";
  not_modified.content_length = false;
  server.Enqueue(not_modified);
  server.Enqueue(Cacheable("version two", "max-age=100", "\"e2\""));
  CachedClient c;
  c.Get(server, "/v?k=1");
  // 20 seconds is past max-age=10, so the request carries the stored ETag. The 304 reply is
  // answered from the cache as a 200 with the old body.
  g_now = kStart + 20;
  EXPECT_EQ(c.Get(server, "/v?k=1"), std::make_pair(200u, std::string("version one")));
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].Header("If-None-Match"), "\"e1\"");

  // The 304 brought no new lifetime, so the entry is still stale and is fetched again; the
  // server's new 200 replaces it. At kStart + 25 the new entry is fresh, which leaves three
  // requests in all.
  EXPECT_EQ(c.Get(server, "/v?k=1").second, "version two");  // changed on the server: replaced
  g_now = kStart + 25;
  EXPECT_EQ(c.Get(server, "/v?k=1").second, "version two");
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(HttpClientCache, WhatIsNotKept) {
  const struct {
    const char* what;
    const char* path;
    HttpReply reply;
  } cases[] = {
      {"no-store", "/n?q=1", Cacheable("x", "no-store, max-age=100")},
      {"no query and no expiry", "/plain", Cacheable("x", "max-age=100")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    FakeHttpServer server;
    server.Enqueue(k.reply);
    server.Enqueue(k.reply);
    CachedClient c;
    c.Get(server, k.path);
    c.Get(server, k.path);
    EXPECT_EQ(server.Requests().size(), 2u);
  }
}

TEST(HttpCacheRules, FreshnessAndValidators) {
  HttpResponseMessage response;
  // No Date gives HCS_NONE, and a Date without a lifetime is stale. Expires 60 seconds on is fresh
  // at 59, but an Age of 2 pushes the age to 61, which is stale.
  EXPECT_EQ(HttpGetCacheState(response, kStart), HCS_NONE);  // no date
  response.ChangeHeader("Date", HttpDate(kStart), HC_REPLACE);
  EXPECT_EQ(HttpGetCacheState(response, kStart), HCS_STALE);  // no lifetime
  response.ChangeHeader("Expires", HttpDate(kStart + 60), HC_REPLACE);
  EXPECT_EQ(HttpGetCacheState(response, kStart + 59), HCS_FRESH);
  response.ChangeHeader("Age", "2", HC_REPLACE);
  EXPECT_EQ(HttpGetCacheState(response, kStart + 59), HCS_STALE);

  // With no validator the level is HVS_NONE. Last-Modified 30 seconds before Date is weak and 61
  // seconds before is strong, and a weak ETag brings it back to weak.
  EXPECT_EQ(HttpResponseValidatorLevel(response), HVS_NONE);
  response.ChangeHeader("Last-Modified", HttpDate(kStart - 30), HC_REPLACE);
  EXPECT_EQ(HttpResponseValidatorLevel(response), HVS_WEAK);
  response.ChangeHeader("Last-Modified", HttpDate(kStart - 61), HC_REPLACE);
  EXPECT_EQ(HttpResponseValidatorLevel(response), HVS_STRONG);
  response.ChangeHeader("ETag", "W/\"x\"", HC_REPLACE);
  EXPECT_EQ(HttpResponseValidatorLevel(response), HVS_WEAK);
}

}  // namespace
}  // namespace talk_base
