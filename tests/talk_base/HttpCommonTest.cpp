/*
 * Unit tests for the shared HTTP building blocks: the name tables for methods, versions and
 * headers; the change modes of the header container; how content sets its framing headers; the
 * keep-alive decision; formatting and parsing of request and response lines; URL splitting; the
 * absolute and relative forms of a request; attribute list parsing and quoting; and date parsing
 * with time zones. Most tests are tables of cases run under SCOPED_TRACE, so a failure names its
 * row.
 */
#include "talk_base/http/HttpHeaders.h"
#include "talk_base/http/HttpRequestMessage.h"
#include "talk_base/http/HttpResponseMessage.h"
#include "talk_base/http/HttpUrl.h"
#include "talk_base/http/http_attributes.h"
#include "talk_base/http/http_common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace talk_base {
namespace {

// Copies the headers in iteration order, so a whole header set can be compared against one
// expected list.
std::vector<std::pair<std::string, std::string>> Entries(const HttpHeaders& headers) {
  return {headers.begin(), headers.end()};
}

TEST(HttpTables, NamesAndLookupsByIndex) {
  EXPECT_STREQ(HttpMethodName(HV_HEAD), "HEAD");
  EXPECT_STREQ(HttpVersionName(HVER_UNKNOWN), "Unknown");
  EXPECT_STREQ(HttpHeaderName(HH_AGE), "Age");
  EXPECT_STREQ(HttpHeaderName(HH_LOCATION), "Location");
  EXPECT_STREQ(HttpHeaderName(HH_WWW_AUTHENTICATE), "WWW-Authenticate");
  HttpHeader header;
  // Header and method lookups ignore case but need the full name: a truncated name and a method
  // missing from the table both fail.
  ASSERT_TRUE(FindHttpHeader("content-LENGTH", &header));
  EXPECT_EQ(header, HH_CONTENT_LENGTH);
  EXPECT_FALSE(FindHttpHeader("Content-Lengt", &header));
  HttpMethod method;
  ASSERT_TRUE(FindHttpMethod("delete", &method));
  EXPECT_EQ(method, HV_DELETE);
  EXPECT_FALSE(FindHttpMethod("PATCH", &method));
}

TEST(HttpHeaders, ChangeModes) {
  HttpHeaders h;
  // HC_AUTO keeps each Set-Cookie as its own entry, but joins repeats of other names into one
  // comma-separated value, so X-Thing ends up as "a,b".
  h.Change("Set-Cookie", "a=1", HC_AUTO);
  h.Change("set-cookie", "b=2", HC_AUTO);
  h.Change("X-Thing", "a", HC_AUTO);
  h.Change("x-thing", "b", HC_AUTO);
  // HC_NEW adds only when the name is absent, so the second Accept is dropped. HC_ADD always
  // appends, and HC_REPLACE then collapses both Age entries into one "Age: 3".
  h.Change("Accept", "x", HC_NEW);
  h.Change("Accept", "y", HC_NEW);
  h.Change("Age", "1", HC_ADD);
  h.Change("AGE", "2", HC_ADD);
  h.Change("Age", "3", HC_REPLACE);
  // The expected list is in case-insensitive name order, with same-named entries kept in insertion
  // order and each entry keeping the spelling it was added with.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Accept", "x"}, {"Age", "3"}, {"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}, {"X-Thing", "a,b"}};
  EXPECT_EQ(Entries(h), want);

  std::string value;
  EXPECT_TRUE(h.Find("SET-COOKIE", &value));
  EXPECT_EQ(value, "a=1");  // the first of its name
  // Remove matches without regard to case and takes out both Set-Cookie entries.
  h.Remove("set-Cookie");
  EXPECT_FALSE(h.Find("Set-Cookie", nullptr));
}

TEST(HttpMessage, ContentLengthFromAKnownStreamElseChunked) {
  struct Sized : ByteStream {
    bool tell;
    explicit Sized(bool t) : tell(t) {}
    StreamState GetState() const override { return StreamState::Open; }
    StreamResult Read(void*, std::size_t, std::size_t*, int*) override { return StreamResult::EndOfStream; }
    StreamResult Write(const void*, std::size_t, std::size_t*, int*) override { return StreamResult::Error; }
    void Close() override {}
    bool GetAvailable(std::size_t* n) const override {
      if (tell) *n = 42;
      return tell;
    }
  };
  HttpRequestMessage known;
  // When the stream can report its size, SetContent writes that size as Content-Length. When it
  // cannot, SetContent writes Transfer-Encoding: chunked and no length.
  known.SetContent("text/plain", std::make_unique<Sized>(true));
  std::string value;
  ASSERT_TRUE(known.HasHeader(HH_CONTENT_LENGTH, &value));
  EXPECT_EQ(value, "42");
  EXPECT_FALSE(known.HasHeader(HH_TRANSFER_ENCODING, nullptr));
  ASSERT_TRUE(known.HasHeader(HH_CONTENT_TYPE, &value));
  EXPECT_EQ(value, "text/plain");

  HttpRequestMessage unknown;
  unknown.SetContent("a/b", std::make_unique<Sized>(false));
  ASSERT_TRUE(unknown.HasHeader(HH_TRANSFER_ENCODING, &value));
  EXPECT_EQ(value, "chunked");
  EXPECT_FALSE(unknown.HasHeader(HH_CONTENT_LENGTH, nullptr));
}

TEST(HttpMessage, KeepAliveDecision) {
  struct Case {
    const char* what;
    HttpVersion version;
    const char* proxy_connection;
    const char* connection;
    bool want;
  };
  // HTTP/1.1 and an unknown version keep the connection alive by default, and 1.0 closes it. A
  // Connection header overrides that default, and Proxy-Connection is consulted ahead of
  // Connection.
  const Case cases[] = {
      {"1.1 without headers", HVER_1_1, nullptr, nullptr, true},
      {"1.0 without headers", HVER_1_0, nullptr, nullptr, false},
      {"unknown version", HVER_UNKNOWN, nullptr, nullptr, true},
      {"close on 1.1", HVER_1_1, nullptr, "close", false},
      {"keep-alive on 1.0", HVER_1_0, nullptr, "keep-alive", true},
      {"proxy header wins", HVER_1_1, "close", "Keep-Alive", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponseMessage m;
    m.set_version(c.version);
    if (c.proxy_connection) m.SetHeader(HH_PROXY_CONNECTION, c.proxy_connection);
    if (c.connection) m.SetHeader(HH_CONNECTION, c.connection);
    EXPECT_EQ(m.ShouldKeepAlive(), c.want);
  }
}

TEST(HttpLeader, FormatsRequestAndResponseLines) {
  char buffer[128];
  HttpRequestMessage request;
  request.method = HV_POST;
  request.path = "/a?b=1";
  // FormatLeader returns the number of characters written, not counting the terminator.
  ASSERT_EQ(request.FormatLeader(buffer, sizeof buffer), std::strlen("POST /a?b=1 HTTP/1.1"));
  EXPECT_STREQ(buffer, "POST /a?b=1 HTTP/1.1");

  HttpResponseMessage response;
  response.scode = 404;
  response.set_version(HVER_1_0);
  response.FormatLeader(buffer, sizeof buffer);
  // A response with an empty reason phrase is formatted without it and without a trailing space.
  EXPECT_STREQ(buffer, "HTTP/1.0 404");
  response.message = "Not Found";
  response.FormatLeader(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "HTTP/1.0 404 Not Found");
  EXPECT_EQ(response.FormatLeader(buffer, 5), 4u);  // cut to fit, terminated
  EXPECT_STREQ(buffer, "HTTP");
}

TEST(HttpLeader, ParsesResponseLines) {
  struct Case {
    const char* line;
    HttpErrorCode error;
    std::uint32_t status;
    HttpVersion version;
    const char* reason;
  };
  // On failure the message keeps its defaults: status 500, version 1.1 and an empty reason.
  // Several spaces before the reason are skipped. A bare "HTTP" with no version number is accepted
  // as HVER_UNKNOWN, while unknown minor and major versions, a missing or overflowing status and a
  // non-HTTP protocol are all rejected.
  const Case cases[] = {
      {"HTTP/1.1 200 OK", HE_NONE, 200, HVER_1_1, "OK"},
      {"HTTP/1.0 302   Moved Temporarily", HE_NONE, 302, HVER_1_0, "Moved Temporarily"},
      {"HTTP/1.1 204", HE_NONE, 204, HVER_1_1, ""},
      {"HTTP 200", HE_NONE, 200, HVER_UNKNOWN, ""},
      {"HTTP/2.0 200 OK", HE_PROTOCOL, 500, HVER_1_1, ""},
      {"HTTP/1.2 200 OK", HE_PROTOCOL, 500, HVER_1_1, ""},
      {"HTTP/1.1 OK", HE_PROTOCOL, 500, HVER_1_1, ""},
      {"HTTP/1.1 99999999999 OK", HE_PROTOCOL, 500, HVER_1_1, ""},
      {"ICY 200 OK", HE_PROTOCOL, 500, HVER_1_1, ""},
      {"", HE_PROTOCOL, 500, HVER_1_1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HttpResponseMessage m;
    EXPECT_EQ(m.ParseLeader(c.line, std::strlen(c.line)), c.error);
    EXPECT_EQ(m.scode, c.status);
    EXPECT_EQ(m.version(), c.version);
    EXPECT_EQ(m.message, c.reason);
  }
}

TEST(HttpLeader, ParsesRequestLines) {
  struct Case {
    const char* line;
    HttpErrorCode error;
    HttpMethod method;
    const char* path;
  };
  // Method names are matched without regard to case. An unknown method, version 2.0 or a missing
  // version is rejected, leaving the method at HV_GET and the path empty.
  const Case cases[] = {
      {"GET /x?y=1 HTTP/1.1", HE_NONE, HV_GET, "/x?y=1"},
      {"post / HTTP/1.0", HE_NONE, HV_POST, "/"},
      {"BREW /pot HTTP/1.1", HE_PROTOCOL, HV_GET, ""},
      {"GET /x HTTP/2.0", HE_PROTOCOL, HV_GET, ""},
      {"GET /x", HE_PROTOCOL, HV_GET, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    HttpRequestMessage m;
    EXPECT_EQ(m.ParseLeader(c.line, std::strlen(c.line)), c.error);
    EXPECT_EQ(m.method, c.method);
    EXPECT_EQ(m.path, c.path);
  }
}

TEST(HttpUrl, TakesTextApart) {
  struct Case {
    const char* text;
    const char* host;
    std::uint16_t port;
    const char* path;
    const char* query;
    bool secure;
    const char* address;
    const char* url;
  };
  // User info is dropped, and the scheme is matched without regard to case. The default port is
  // left out of address() and url(), but a non-default one such as 80 under https is kept. An
  // unsupported or missing scheme leaves an empty host, and an out-of-range port becomes 0.
  const Case cases[] = {
      {"http://user:pw@h:8080/a/b?x=1", "h", 8080, "/a/b", "?x=1", false, "h:8080", "http://h:8080/a/b?x=1"},
      {"https://h", "h", 443, "/", "", true, "h", "https://h/"},
      {"HTTPS://h:443/p", "h", 443, "/p", "", true, "h", "https://h/p"},
      {"https://h:80/p", "h", 80, "/p", "", true, "h:80", "https://h:80/p"},
      {"http://example.com/check?ver=1.2&id=7", "example.com", 80, "/check", "?ver=1.2&id=7", false,
       "example.com", "http://example.com/check?ver=1.2&id=7"},
      {"http://h/?", "h", 80, "/", "?", false, "h", "http://h/?"},
      {"ftp://h/x", "", 80, "/", "", false, "", "http:///"},
      {"/just/a/path", "", 80, "/", "", false, "", "http:///"},
      {"http://h:99999/", "h", 0, "/", "", false, "h:0", "http://h:0/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HttpUrl url(c.text);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.secure(), c.secure);
    EXPECT_EQ(url.address(), c.address);
    EXPECT_EQ(url.url(), c.url);
  }
}

// A path that already holds a full http URL gives both forms directly.
TEST(HttpRequestMessage, AbsoluteAndRelativeForms) {
  HttpRequestMessage r;
  r.path = "http://h:81/p?q";
  std::string uri, host, path;
  ASSERT_TRUE(r.GetAbsoluteUri(&uri));
  EXPECT_EQ(uri, "http://h:81/p?q");
  ASSERT_TRUE(r.GetRelativeRequest(&host, &path));
  EXPECT_EQ(host, "h:81");
  EXPECT_EQ(path, "/p?q");

  r.path = "/p?q";  // no host in the path: "Host" supplies it
  EXPECT_FALSE(r.GetAbsoluteUri(&uri));
  r.SetHeader(HH_HOST, "server:8080");
  ASSERT_TRUE(r.GetAbsoluteUri(&uri));
  EXPECT_EQ(uri, "http://server:8080/p?q");
  ASSERT_TRUE(r.GetRelativeRequest(&host, &path));
  EXPECT_EQ(host, "server:8080");
  EXPECT_EQ(path, "/p?q");

  // CONNECT requests have neither form, even when a Host header is present.
  r.method = HV_CONNECT;
  EXPECT_FALSE(r.GetAbsoluteUri(&uri));
  EXPECT_FALSE(r.GetRelativeRequest(&host, &path));
}

TEST(HttpAttributes, ParsesLists) {
  struct Case {
    const char* text;
    HeaderParamList want;
  };
  // A token without "=" gets an empty value. Quoted values are unescaped and may contain commas,
  // an unterminated quote takes the rest of the text, and blank input yields no entries.
  const Case cases[] = {
      {"no-cache, max-age=300", {{"no-cache", ""}, {"max-age", "300"}}},
      {"no-store,public", {{"no-store", ""}, {"public", ""}}},
      {"Digest realm=\"a \\\"b\\\"\", nonce=\"x,y\", qop=auth",
       {{"Digest", ""}, {"realm", "a \"b\""}, {"nonce", "x,y"}, {"qop", "auth"}}},
      {"Negotiate YIIBhwYGKwYBBQUCoA==", {{"Negotiate", ""}, {"YIIBhwYGKwYBBQUCoA==", ""}}},
      {"  ", {}},
      {"a=\"unterminated", {{"a", "unterminated"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HeaderParamList got;
    HttpParseAttributes(c.text, std::strlen(c.text), &got);
    EXPECT_EQ(got, c.want);
  }
  const HeaderParamList list = {{"A", "1"}, {"a", "2"}};
  std::string value, name;
  ASSERT_TRUE(HttpHasAttribute(list, "a", &value));
  // Lookup compares names exactly, so "a" skips "A" and finds the second entry.
  EXPECT_EQ(value, "2");  // names match exactly
  ASSERT_TRUE(HttpHasNthAttribute(list, 1, &name, &value));
  // HttpHasNthAttribute is indexed from zero, so index 2 is past a two-entry list.
  EXPECT_FALSE(HttpHasNthAttribute(list, 2, &name, &value));
  // HttpQuote wraps the text in double quotes and puts a backslash before each quote and backslash
  // inside it.
  EXPECT_EQ(HttpQuote("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

TEST(HttpDate, ReadsRfc1123DatesWithZones) {
  constexpr std::int64_t kExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  struct Case {
    const char* text;
    bool ok;
    std::int64_t seconds;
  };
  // The expected seconds move against the zone offset. "+0100" is one hour ahead, so 3600 is
  // subtracted, and "-0130" adds 90 minutes, or 5400. Single letters are military zones: A is +1
  // hour, M is +12 and Y is -12. Z and J are rejected, as are malformed offsets, unknown names, a
  // missing zone and the dashed day-month-year form.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true, kExample},
      {"Sun, 06 nov 1994 08:49:37 gmt", true, kExample},
      {"Sun, 06 Nov 1994 08:49:37 UT", true, kExample},
      {"Sun, 06 Nov 1994 08:49:37 +0100", true, kExample - 3600},
      {"Sun, 06 Nov 1994 08:49:37 -0130", true, kExample + 5400},
      {"Sun, 06 Nov 1994 08:49:37 EST", true, kExample + 5 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 PDT", true, kExample + 7 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 A", true, kExample + 3600},
      {"Sun, 06 Nov 1994 08:49:37 M", true, kExample + 12 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 Y", true, kExample - 12 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 Z", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 J", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 +01x0", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 XYZ", false, 0},
      {"Sun, 06 Nov 1994 08:49:37", false, 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT", false, 0},
      {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
      {"Sat, 29 Feb 2020 12:00:00 GMT", true, 1582977600},
      {"Mon, 01 Jun 2015 00:00:00 GMT", true, 1433116800},
      {"Sat, 01 Mar 2014 00:00:00 GMT", true, 1393632000},
      {"Tue, 01 Apr 2014 00:00:00 GMT", true, 1396310400},
      {"Tue, 31 Dec 2024 23:59:59 GMT", true, 1735689599},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t seconds = -1;
    EXPECT_EQ(HttpDateToSeconds(c.text, &seconds), c.ok);
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds);
    }
  }
}

}  // namespace
}  // namespace talk_base
