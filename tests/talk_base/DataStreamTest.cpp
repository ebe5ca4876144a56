/*
 * Checks DataOutputStream and DataInputStream against exact bytes: big-endian integers, and
 * strings as a 4-byte count of their UTF-8 bytes plus a terminating zero. Sink and Source move
 * only a few bytes per call, like a busy pipe, and each test runs over several step sizes. This
 * shows that values are written and assembled whole however the transfer is split. Counts the
 * reader cannot trust are refused, and a string too long for the reader is refused before any byte
 * goes out, keeping both ends in step.
 */
#include "talk_base/pipe/DataInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "talk_base/pipe/DataOutputStream.h"
#include "talk_base/pipe/IOException.h"

namespace talk_base {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Collects what is written, taking at most `step` bytes per write like a busy pipe.
class Sink : public OutputStream {
 public:
  explicit Sink(std::size_t step = 1 << 20) : step_(step) {}
  // Accepts only min(length, step) bytes and returns that count, so the writer must loop on short
  // writes; with step 3, a 4-byte integer takes two calls.
  std::size_t write(const void* buffer, std::size_t length) override {
    const std::size_t n = std::min(length, step_);
    const auto* at = static_cast<const std::uint8_t*>(buffer);
    bytes.insert(bytes.end(), at, at + n);
    return n;
  }
  Bytes bytes;

 private:
  std::size_t step_;
};

// Hands out its bytes at most `step` at a time; past the end it fails as a broken pipe.
class Source : public InputStream {
 public:
  Source(Bytes bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  // Throws once everything is consumed. Otherwise it copies the least of the asked length, the
  // step and what is left, so a reader that stops early or reads too far is caught.
  std::size_t read(void* buffer, std::size_t length) override {
    if (at_ == bytes_.size()) throw IOException(u"end of test input");
    const std::size_t n = std::min({length, step_, bytes_.size() - at_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, static_cast<std::uint8_t*>(buffer));
    at_ += n;
    return n;
  }
  // Counts the bytes handed out, so tests can see where a refused read stopped.
  std::size_t consumed() const { return at_; }

 private:
  Bytes bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

TEST(DataOutputStream, EncodesEveryTypeAsTheTableSays) {
  struct Case {
    const char* what;
    void (*write)(DataOutputStream&);
    Bytes want;
  };
  const Case cases[] = {
      {"u8 keeps the low bits", [](DataOutputStream& o) { o.writeUint8(0x1234); }, {0x34}},
      {"u32 most significant first", [](DataOutputStream& o) { o.writeUint32BE(0x0A0B0C0D); }, {0x0A, 0x0B, 0x0C, 0x0D}},
      {"i32 -1", [](DataOutputStream& o) { o.writeInt32(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"i32 min", [](DataOutputStream& o) { o.writeInt32(INT32_MIN); }, {0x80, 0x00, 0x00, 0x00}},
      {"empty string", [](DataOutputStream& o) { o.writeUtf8String(u""); }, {0, 0, 0, 1, 0}},
      {"abc", [](DataOutputStream& o) { o.writeUtf8String(u"abc"); }, {0, 0, 0, 4, 0x61, 0x62, 0x63, 0}},
      {"e acute", [](DataOutputStream& o) { o.writeUtf8String(u"\u00e9"); }, {0, 0, 0, 3, 0xC3, 0xA9, 0}},
      {"outside the BMP", [](DataOutputStream& o) { o.writeUtf8String(u"\U0001F600"); },
       {0, 0, 0, 5, 0xF0, 0x9F, 0x98, 0x80, 0}},
      {"a command: id, value", [](DataOutputStream& o) { o.writeUint32BE(7); o.writeUint32BE(100); },
       {0, 0, 0, 7, 0, 0, 0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Step 1 forces one call per byte, step 3 splits a 4-byte value 3 then 1, and 1<<20 takes it
    // in one write.
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      Sink sink(step);
      DataOutputStream out(&sink);
      c.write(out);
      EXPECT_EQ(sink.bytes, c.want);
    }
  }
}

TEST(DataInputStream, AssemblesNumbersFromAnySplit) {
  for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}}) {
    SCOPED_TRACE(step);
    // The last two bytes are half of a u32, so the final read meets the end and must throw rather
    // than return a partial value.
    Source source({0x00, 0x00, 0x01, 0x02,                          // u32 258
                   0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // u64 4294967298
                   0xFF,                                            // u8
                   0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0B,  // id 0x0000000A'0000000B
                   0x01, 0x02},                                     // half a u32, then the end
                  step);
    DataInputStream in(&source);
    EXPECT_EQ(in.readUint32BE(), 258u);
    EXPECT_EQ(in.readUint64BE(), 4294967298ull);
    EXPECT_EQ(in.readUint8(), 0xFF);
    EXPECT_EQ(in.readUint64BE(), 0x0000000A0000000Bull);
    EXPECT_THROW(in.readUint32BE(), IOException);  // a short read cannot end a value early
  }
}

TEST(DataInputStream, ReadsBackWhatTheWriterWrote) {
  const char16_t* texts[] = {u"", u"abc", u"\u00e9t\u00e9", u"\U0001F600", u"host.example:5060"};
  Sink sink;
  DataOutputStream out(&sink);
  for (const char16_t* text : texts) out.writeUtf8String(text);
  // Reading back two bytes at a time splits counts and UTF-8 sequences across reads.
  Source source(sink.bytes, 2);
  DataInputStream in(&source);
  for (const char16_t* text : texts) {
    StringStorage got;
    in.readUTF8(&got);
    EXPECT_EQ(std::u16string(got.getString()), std::u16string(text));
  }
}

// A string the reader would refuse is never written, not even its count, so the pipe stays
// in step: the largest one that fits goes through and reads back whole.
TEST(DataOutputStream, WritesNoStringTheReaderWouldRefuse) {
  // U+4F60 is three UTF-8 bytes: 21,845 of them and the zero make 65,536, one more 65,539.
  const std::u16string fits(21845, u'\u4F60');
  const std::u16string too_long(21846, u'\u4F60');
  Sink sink;
  DataOutputStream out(&sink);
  EXPECT_THROW(out.writeUtf8String(too_long.c_str()), IOException);
  // The refused write leaves the sink empty, so not even the 4-byte count went out.
  EXPECT_TRUE(sink.bytes.empty());
  // kMaxPipeStringBytes ASCII characters plus the zero is one byte over the cap, so this is
  // refused too; one fewer fits exactly, as written below.
  EXPECT_THROW(out.writeUtf8String(std::u16string(kMaxPipeStringBytes, u'a').c_str()), IOException);
  EXPECT_TRUE(sink.bytes.empty());

  out.writeUtf8String(fits.c_str());
  out.writeUtf8String(std::u16string(kMaxPipeStringBytes - 1, u'a').c_str());
  Source source(sink.bytes, 1 << 20);
  DataInputStream in(&source);
  StringStorage got;
  in.readUTF8(&got);
  EXPECT_EQ(std::u16string(got.getString()), fits);
  // readUtf8String returns the text without its terminating zero, hence the size one under the
  // cap.
  EXPECT_EQ(in.readUtf8String().size(), kMaxPipeStringBytes - 1);
}

// Writes the 4-byte big-endian count with DataOutputStream itself, then appends a body that need
// not agree with the count.
Bytes CountThen(std::uint32_t count, const Bytes& body) {
  Sink sink;
  DataOutputStream(&sink).writeUint32BE(count);
  sink.bytes.insert(sink.bytes.end(), body.begin(), body.end());
  return sink.bytes;
}

TEST(DataInputStream, RefusesStringsItMustNotTrust) {
  struct Case {
    const char* what;
    Bytes input;
    std::size_t consumed;  // how far it read before refusing
  };
  // Zero and over-cap counts are refused after only the 4 count bytes. "no terminating zero" reads
  // its 2 counted bytes, 'a' and 'b', before refusing, for 6. The truncated case runs out after 2
  // of its 4.
  const Case cases[] = {
      {"count 0", CountThen(0, {}), 4},
      {"count over the cap", CountThen(kMaxPipeStringBytes + 1, {'a', 0}), 4},
      {"count of 4 GiB", CountThen(0xFFFFFFFF, {}), 4},
      {"no terminating zero", CountThen(2, {'a', 'b', 0, 0}), 6},
      {"truncated", CountThen(4, {'a', 'b'}), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Source source(c.input, 64);
    DataInputStream in(&source);
    EXPECT_THROW(in.readUtf8String(), IOException);
    EXPECT_EQ(source.consumed(), c.consumed);
  }
}

TEST(DataInputStream, TakesAStringUpToTheCapAndEndsTextAtItsFirstZero) {
  Bytes full(kMaxPipeStringBytes, 'x');
  full.back() = 0;
  Source big(CountThen(kMaxPipeStringBytes, full), 1 << 20);
  // A body of exactly the cap, ending in its zero, is accepted.
  EXPECT_EQ(DataInputStream(&big).readUtf8String().size(), kMaxPipeStringBytes - 1);

  Source inner_zero(CountThen(4, {'a', 0, 'b', 0}), 64);
  DataInputStream in(&inner_zero);
  // The text stops at the first zero inside the counted bytes, giving "a" rather than "a\0b".
  EXPECT_EQ(in.readUtf8String(), "a");
}

}  // namespace
}  // namespace talk_base
