/*
 * Tests the incremental HTTP parser through a subclass that records every callback. A helper feeds
 * it input in fixed-size pieces and keeps each unconsumed tail in front of the next piece, as a
 * transfer buffer would. The cases check that the result, error and body do not depend on how the
 * input is split, that the first line and headers are trimmed, that the headers-done callback can
 * cancel a declared body, when end of input is valid, the header size cap, and that completion
 * runs once while reset allows a new message.
 */
#include "talk_base/http/HttpParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talk_base {
namespace {

// Records what the parser hands over, and takes body bytes up to an optional limit per
// call so that a full body stream can be shown.
class RecordingParser : public HttpParser {
 public:
  std::string first_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool headers_done = false;
  bool chunked_seen = false;
  std::size_t size_seen = 0;
  // When this is nonzero, ProcessHeadersDone sets the announced body size to zero, so the parser
  // finishes right after the headers however large Content-Length was.
  std::size_t zero_size_for_status = 0;  // emulate "HEAD": declare no body
  HttpErrorCode completed_with = HE_DEFAULT;

 protected:
  ProcessResult ProcessFirstLine(const char* line, std::size_t length, HttpErrorCode*) override {
    first_line.assign(line, length);
    return PR_CONTINUE;
  }
  ProcessResult ProcessHeaderLine(const char* name, std::size_t name_length, const char* value,
                                  std::size_t value_length, HttpErrorCode*) override {
    headers.emplace_back(std::string(name, name_length), std::string(value, value_length));
    return PR_CONTINUE;
  }
  ProcessResult ProcessHeadersDone(bool chunked, std::size_t& data_size, HttpErrorCode*) override {
    headers_done = true;
    chunked_seen = chunked;
    size_seen = data_size;
    if (zero_size_for_status) data_size = 0;
    return PR_CONTINUE;
  }
  // Takes every byte it is offered by setting read to the full length, so the parser never has to
  // offer the same data again.
  ProcessResult ProcessData(const char* data, std::size_t length, std::size_t& read, HttpErrorCode*) override {
    body.append(data, length);
    read = length;
    return PR_CONTINUE;
  }
  void OnComplete(HttpErrorCode error) override { completed_with = error; }
};

struct Outcome {
  HttpParser::ProcessResult result = HttpParser::PR_CONTINUE;
  HttpErrorCode error = HE_NONE;
  std::size_t left = 0;  // bytes never consumed
};

// Feeds the input in pieces as a socket would deliver it, keeping unconsumed bytes in
// front of the next piece the way the transfer buffer does.
Outcome Feed(RecordingParser& parser, const std::string& input, std::size_t piece) {
  Outcome out;
  std::string pending;
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t n = std::min(piece, input.size() - at);
    pending.append(input, at, n);
    at += n;
    std::size_t processed = 0;
    out.result = parser.Process(pending.data(), pending.size(), &processed, &out.error);
    pending.erase(0, processed);
    if (out.result != HttpParser::PR_CONTINUE) break;
  }
  out.left = pending.size();
  return out;
}

TEST(HttpParser, MessagesInAnySplit) {
  struct Case {
    const char* what;
    std::string input;
    HttpParser::ProcessResult result;
    HttpErrorCode error;
    std::string body;
  };
  // Each case runs with pieces of 1, 3 and 7 bytes and with the whole input at once. Bytes after a
  // complete length-delimited body, such as "EXTRA", are left unconsumed. Chunk sizes are hex, so
  // "0000000a" is 10 bytes and "100000000" is over the limit. An identity body still returns
  // PR_CONTINUE, since only closing the connection can end it.
  const Case cases[] = {
      {"length-delimited", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", HttpParser::PR_COMPLETE, HE_NONE,
       "hello"},
      {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", HttpParser::PR_COMPLETE, HE_NONE, ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0000000a\r\n0123456789\r\n0\r\n\r\n",
       HttpParser::PR_COMPLETE, HE_NONE, "hello0123456789"},
      {"chunked with trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n",
       HttpParser::PR_COMPLETE, HE_NONE, "abc"},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", HttpParser::PR_COMPLETE, HE_NONE, "hi"},
      {"identity until close", "HTTP/1.0 200 OK\r\nTransfer-Encoding: identity\r\n\r\nto the end",
       HttpParser::PR_CONTINUE, HE_NONE, "to the end"},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5g\r\nhello\r\n0\r\n\r\n",
       HttpParser::PR_COMPLETE, HE_PROTOCOL, ""},
      {"chunk size too large", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n",
       HttpParser::PR_COMPLETE, HE_PROTOCOL, ""},
      {"empty chunk size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", HttpParser::PR_COMPLETE,
       HE_PROTOCOL, ""},
      {"data after a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n0\r\n\r\n",
       HttpParser::PR_COMPLETE, HE_PROTOCOL, "ab"},
      {"other transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", HttpParser::PR_COMPLETE,
       HE_PROTOCOL, ""},
      {"header without colon", "HTTP/1.1 200 OK\r\nBogus header\r\n\r\n", HttpParser::PR_COMPLETE, HE_PROTOCOL, ""},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", HttpParser::PR_COMPLETE, HE_PROTOCOL, ""},
      {"length with junk", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", HttpParser::PR_COMPLETE, HE_PROTOCOL,
       ""},
      {"length overflowing", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       HttpParser::PR_COMPLETE, HE_PROTOCOL, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, c.input.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      RecordingParser parser;
      const Outcome out = Feed(parser, c.input, piece);
      EXPECT_EQ(out.result, c.result);
      EXPECT_EQ(out.error, c.error);
      EXPECT_EQ(parser.body, c.body);
    }
  }
}

TEST(HttpParser, HandsOverFirstLineAndHeaders) {
  RecordingParser parser;
  // The reason phrase and the values lose their surrounding spaces, and a header with nothing
  // after the colon is passed on with an empty value.
  const Outcome out = Feed(parser, "HTTP/1.1 302 Found  \r\nLocation:   http://x/y \r\nA:\r\nContent-Length: 0\r\n\r\n", 4);
  EXPECT_EQ(out.result, HttpParser::PR_COMPLETE);
  EXPECT_EQ(parser.first_line, "HTTP/1.1 302 Found");
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Location", "http://x/y"}, {"A", ""}, {"Content-Length", "0"}};
  EXPECT_EQ(parser.headers, want);
  EXPECT_TRUE(parser.headers_done);
  EXPECT_EQ(parser.size_seen, 0u);
}

TEST(HttpParser, HeadersDoneMayDeclareNoBody) {
  RecordingParser parser;
  parser.zero_size_for_status = 1;
  // Content-Length announces 100 bytes, but the subclass zeroes the size, so the message completes
  // with an empty body while size_seen still shows the 100 that was parsed.
  const std::string input = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  const Outcome out = Feed(parser, input, input.size());
  EXPECT_EQ(out.result, HttpParser::PR_COMPLETE);
  EXPECT_EQ(parser.size_seen, 100u);
  EXPECT_TRUE(parser.body.empty());
}

TEST(HttpParser, EndOfInputIsValidOnlyForABodyOfUnknownLength) {
  // End of input is acceptable only while reading a body of unknown length. A short
  // length-delimited body, or input that stops inside the headers, is not.
  RecordingParser unknown;
  Feed(unknown, "HTTP/1.0 200 OK\r\n\r\nsome", 64);
  EXPECT_TRUE(unknown.is_valid_end_of_input());
  RecordingParser known;
  Feed(known, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nsome", 64);
  EXPECT_FALSE(known.is_valid_end_of_input());
  RecordingParser in_headers;
  Feed(in_headers, "HTTP/1.1 200 OK\r\nA: b\r\n", 64);
  EXPECT_FALSE(in_headers.is_valid_end_of_input());
}

TEST(HttpParser, RefusesEndlessHeaders) {
  RecordingParser parser;
  std::string input = "HTTP/1.1 200 OK\r\n";
  const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  while (input.size() <= HttpParser::kMaxHeaderBytes) input += line;
  const Outcome out = Feed(parser, input, 4096);
  EXPECT_EQ(out.result, HttpParser::PR_COMPLETE);
  EXPECT_EQ(out.error, HE_OVERFLOW);
  EXPECT_FALSE(parser.headers_done);
}

TEST(HttpParser, CompleteRunsOnceAndResetStartsOver) {
  RecordingParser parser;
  Feed(parser, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 64);
  // The second complete call is ignored, so the first error code is the one that sticks.
  parser.complete(HE_NONE);
  parser.complete(HE_PROTOCOL);
  EXPECT_EQ(parser.completed_with, HE_NONE);
  std::size_t processed = 99;
  HttpErrorCode error = HE_DEFAULT;
  // Once a message is complete, Process consumes nothing and keeps returning PR_COMPLETE.
  EXPECT_EQ(parser.Process("x", 1, &processed, &error), HttpParser::PR_COMPLETE);
  EXPECT_EQ(processed, 0u);

  // reset clears only the parser's own state. The recorded body belongs to the subclass, so the
  // test clears it by hand before parsing the second message.
  parser.reset();
  parser.body.clear();
  const Outcome out = Feed(parser, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 64);
  EXPECT_EQ(out.result, HttpParser::PR_COMPLETE);
  EXPECT_EQ(parser.body, "ok");
}

}  // namespace
}  // namespace talk_base
