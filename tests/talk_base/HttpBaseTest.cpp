/*
 * HttpBase writes a request message onto the attached stream and reports the end through the
 * HttpNotify it was given. Ends records the mode, the error and how many times the end was
 * reported. A MemoryBufferStream stands in for the wire, so send finishes within the call. The
 * tests cover chunked bodies, a header too long for the buffer, and a stream that is not open.
 */
#include "talk_base/http/HttpBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "talk_base/http/HttpRequestMessage.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "tests/support/LogCapture.h"

namespace talk_base {
namespace {

struct Ends : HttpNotify {
  // Every header block is accepted, so only the end of the transfer matters.
  HttpErrorCode OnHttpHeaderComplete(bool, std::size_t&) override { return HE_NONE; }
  void OnHttpComplete(HttpMode m, HttpErrorCode e) override {
    mode = m;
    error = e;
    ++count;
  }
  void OnHttpClosed(HttpErrorCode) override {}
  HttpMode mode = HM_NONE;
  // HE_DEFAULT is never a real outcome, so a missing end report cannot look like HE_NONE.
  HttpErrorCode error = HE_DEFAULT;
  int count = 0;
};

// A body stream that cannot tell its size, so the message goes out chunked.
class UnsizedBody : public MemoryBufferStream {
 public:
  explicit UnsizedBody(const char* text) : MemoryBufferStream(text) {}
  // Reporting no available size is what switches the message to chunked transfer.
  bool GetAvailable(std::size_t*) const override { return false; }
};

std::string Sent(MemoryBufferStream& wire) {
  std::size_t size = 0;
  // The size is everything written so far, so the result is the whole request.
  wire.GetSize(&size);
  return std::string(wire.GetBuffer(), size);
}

TEST(HttpBase, SendsAChunkedBodyWithEightDigitSizes) {
  MemoryBufferStream wire;
  HttpRequestMessage request;
  request.method = HV_POST;
  request.path = "/up";
  request.SetContent("a/b", std::make_unique<UnsizedBody>("abc"));
  Ends ends;
  HttpBase base;
  base.notify(&ends);
  ASSERT_TRUE(base.attach(&wire));
  base.send(&request);
  EXPECT_EQ(ends.count, 1);
  EXPECT_EQ(ends.mode, HM_SEND);
  EXPECT_EQ(ends.error, HE_NONE);
  // The chunk size is written as eight zero-padded digits, and the body ends with a zero-size
  // chunk and an empty line.
  EXPECT_EQ(Sent(wire),
            "POST /up HTTP/1.1\r\nContent-Type: a/b\r\nTransfer-Encoding: chunked\r\n\r\n"
            "00000003\r\nabc\r\n0\r\n\r\n");
}

TEST(HttpBase, SkipsAHeaderLongerThanTheBufferAndStillSends) {
  MemoryBufferStream wire;
  HttpRequestMessage request;
  request.path = "/";
  request.ChangeHeader("Before", "1", HC_ADD);
  request.ChangeHeader("Huge", std::string(40000, 'h'), HC_ADD);
  request.ChangeHeader("X-After", "2", HC_ADD);
  // Captures warnings, so the dropped header's log line can be checked.
  test_support::LogCapture log(LS_WARNING);
  Ends ends;
  HttpBase base;
  base.notify(&ends);
  ASSERT_TRUE(base.attach(&wire));
  base.send(&request);
  EXPECT_EQ(ends.error, HE_NONE);
  // The oversized header is dropped whole, and the headers around it go out in their original
  // order.
  EXPECT_EQ(Sent(wire), "GET / HTTP/1.1\r\nBefore: 1\r\nX-After: 2\r\n\r\n");
  EXPECT_TRUE(log.Contains("discarding header that is too long: Huge"));
}

TEST(HttpBase, ATransferOnAStreamThatIsNotOpenEndsAtOnce) {
  struct ClosedStream : MemoryBufferStream {
    // The stream reports Closed before anything is written.
    StreamState GetState() const override { return StreamState::Closed; }
  } wire;
  HttpRequestMessage request;
  Ends ends;
  HttpBase base;
  base.notify(&ends);
  ASSERT_TRUE(base.attach(&wire));
  base.send(&request);
  EXPECT_EQ(ends.count, 1);  // the owner hears the end and can retry or give up
  EXPECT_EQ(ends.mode, HM_SEND);
  EXPECT_EQ(ends.error, HE_SOCKET_ERROR);
  // After the failure the base is idle again and can be used for another send.
  EXPECT_EQ(base.mode(), HM_NONE);
}

}  // namespace
}  // namespace talk_base
