/*
 * Tests the byte streams (a stdio file stream, a growable memory buffer and a discard stream) and
 * the helper functions that write all bytes, copy a stream and read lines over them. ChunkStream
 * is a scripted in-memory stream. It gives the helpers short reads and writes, then a chosen stop
 * result once a byte budget is used up, so the tests can check how far a helper got and what it
 * returned. File tests work inside a TempDir and read back what was written. Memory-buffer tests
 * check capacity growth, position limits and line splitting.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "talk_base/stream/DiscardStream.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/stream/StdioFileStream.h"
#include "talk_base/stream/stream_functions.h"
#include "tests/support/TempDir.h"

namespace talk_base {
namespace {

using test_support::TempDir;

// Moves at most `chunk` bytes per call and, once `fail_after` bytes have moved, answers
// with `then` (Block or Error), so callers meet short reads and writes.
class ChunkStream : public ByteStream {
 public:
  ChunkStream(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
  // Byte budget shared by both directions: reads compare it with pos_, writes with the length of
  // written. The default maximum means the stream never stops.
  std::size_t fail_after = std::numeric_limits<std::size_t>::max();
  // Result that Stop returns once the budget is spent.
  StreamResult then = StreamResult::Error;
  // Collects every accepted write, so tests can compare it with the source bytes.
  std::string written;

  StreamState GetState() const override { return StreamState::Open; }
  StreamResult Read(void* buffer, std::size_t length, std::size_t* read, int* error) override {
    // This check comes before the end-of-data check, so a budget equal to the data size answers
    // with then rather than EndOfStream.
    if (pos_ >= fail_after) return Stop(error);
    if (pos_ == data_.size()) return StreamResult::EndOfStream;
    // Takes the smallest of the caller's length, the chunk, the bytes left and the budget left.
    // With chunk 1000 and budget 100, the first call moves 100 and the next call hits Stop.
    const std::size_t n = std::min({length, chunk_, data_.size() - pos_, fail_after - pos_});
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    if (read) *read = n;
    return StreamResult::Success;
  }
  StreamResult Write(const void* data, std::size_t length, std::size_t* n_written, int* error) override {
    if (written.size() >= fail_after) return Stop(error);
    // With chunk 3 and fail_after 7, writing 10 bytes accepts 3, 3 and then 1, and the fourth call
    // hits Stop.
    const std::size_t n = std::min({length, chunk_, fail_after - written.size()});
    written.append(static_cast<const char*>(data), n);
    if (n_written) *n_written = n;
    return StreamResult::Success;
  }
  void Close() override {}

 private:
  StreamResult Stop(int* error) {
    // A fixed code that the tests look for, to show that a helper passed the stream's error
    // through.
    if (error) *error = 77;
    return then;
  }
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

TEST(StdioFileStream, ReadsToTheEndAndReportsItAsTheEnd) {
  TempDir dir;
  const std::string path = dir.WriteFile("in.txt", "hello");
  StdioFileStream stream;
  int error = 0;
  ASSERT_TRUE(stream.Open(path, "rb", &error));
  char buf[16];
  std::size_t n = 0;
  EXPECT_EQ(stream.Read(buf, 3, &n, &error), StreamResult::Success);
  EXPECT_EQ(std::string(buf, n), "hel");
  EXPECT_EQ(stream.Read(buf, sizeof(buf), &n, &error), StreamResult::Success);  // short read
  EXPECT_EQ(std::string(buf, n), "lo");
  // EndOfStream comes only once both reads have used up all five bytes.
  EXPECT_EQ(stream.Read(buf, sizeof(buf), &n, &error), StreamResult::EndOfStream);
  EXPECT_TRUE(StreamRewind(&stream));
  std::size_t available = 0;
  EXPECT_TRUE(stream.GetAvailable(&available));
  // After the rewind, available is the whole size minus position 0.
  EXPECT_EQ(available, 5u);
  EXPECT_EQ(stream.Write("x", 1, &n, &error), StreamResult::Error);  // opened for reading
  stream.Close();
  EXPECT_EQ(stream.GetState(), StreamState::Closed);
  // Once closed, reads and writes report EndOfStream and every other call returns false.
  EXPECT_EQ(stream.Read(buf, 1, &n, &error), StreamResult::EndOfStream);
  EXPECT_EQ(stream.Write("x", 1, &n, &error), StreamResult::EndOfStream);
  EXPECT_FALSE(stream.GetSize(&n));
  EXPECT_FALSE(stream.SetPosition(0));
  EXPECT_FALSE(stream.Flush());
  EXPECT_FALSE(stream.DisableBuffering());
}

TEST(StdioFileStream, OpenFailuresCarryErrno) {
  TempDir dir;
  StdioFileStream stream;
  int error = 0;
  EXPECT_FALSE(stream.Open(dir.Join("missing.txt"), "rb", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(stream.Open(dir.Join("no/folder.txt"), "wb", &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_TRUE(stream.Open(dir.Join("sub\\..\\made.txt"), "wb", &error));  // backslashes read as '/'
  EXPECT_TRUE(stream.OpenShared(dir.Join("made.txt"), "rb", 0, &error));  // reopening closes the first
  EXPECT_EQ(stream.GetState(), StreamState::Open);
}

TEST(StdioFileStream, SizeCountsBufferedWritesSoAvailableNeverWraps) {
  TempDir dir;
  StdioFileStream stream;
  ASSERT_TRUE(stream.Open(dir.Join("out.bin"), "w+b", nullptr));
  std::size_t n = 0;
  ASSERT_EQ(StreamWriteAll(&stream, "0123456789", 10, &n, nullptr), StreamResult::Success);
  std::size_t size = 0, position = 0, available = 99;
  EXPECT_TRUE(stream.GetSize(&size));
  EXPECT_TRUE(stream.GetPosition(&position));
  EXPECT_TRUE(stream.GetAvailable(&available));
  EXPECT_EQ(size, 10u);  // still in stdio's buffer, yet counted
  EXPECT_EQ(position, 10u);
  // Size includes the buffered bytes, so available is 10 - 10 = 0 rather than a wrapped-around
  // value.
  EXPECT_EQ(available, 0u);
  EXPECT_TRUE(stream.SetPosition(4));
  EXPECT_TRUE(stream.GetAvailable(&available));
  // 10 - 4 = 6.
  EXPECT_EQ(available, 6u);
  EXPECT_TRUE(stream.Flush());
  EXPECT_TRUE(stream.DisableBuffering());
  // Flush pushed the bytes out, so reading the path gives all ten.
  EXPECT_EQ(TempDir::ReadFile(dir.Join("out.bin")), "0123456789");
}

TEST(MemoryBufferStream, GrowsByWholeBlocksAndAtLeastDoubles) {
  struct Case {
    std::size_t first, second;
    std::size_t capacity_after_first, capacity_after_second;
  };
  // Capacity grows in 256-byte blocks. Per the table, a write that fills a block to its end
  // already takes the next one: 256 bytes give 512, and 1000 bytes give 1024.
  const Case cases[] = {
      {1, 255, 256, 256},  // the second fits: no growth
      {1, 256, 256, 512},  // written at the end of a full block
      {256, 1, 512, 512},
      {256, 300, 512, 1024},  // 256 fills up to 512, then the rest doubles it
      {1000, 0, 1024, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << "+" << c.second);
    MemoryBufferStream stream;
    const std::vector<char> data(2000, 'x');
    std::size_t n = 0;
    ASSERT_EQ(stream.Write(data.data(), c.first, &n, nullptr), StreamResult::Success);
    EXPECT_EQ(n, c.first);
    EXPECT_EQ(stream.capacity(), c.capacity_after_first);
    // StreamWriteAll repeats Write until all c.second bytes are taken, so capacity is checked
    // after the whole amount.
    ASSERT_EQ(StreamWriteAll(&stream, data.data(), c.second, &n, nullptr), StreamResult::Success);
    EXPECT_EQ(stream.capacity(), c.capacity_after_second);
    std::size_t size = 0;
    EXPECT_TRUE(stream.GetSize(&size));
    EXPECT_EQ(size, c.first + c.second);
    // The buffer start is expected on a 16-byte boundary after every growth.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stream.GetBuffer()) % 16, 0u);
  }
}

TEST(MemoryBufferStream, WritesInsideAreCutAndPositionsStayInTheData) {
  MemoryBufferStream stream;
  const std::vector<char> data(300, 'a');
  std::size_t n = 0;
  ASSERT_EQ(stream.Write(data.data(), 100, &n, nullptr), StreamResult::Success);
  EXPECT_TRUE(StreamRewind(&stream));
  // Rewound to 0, this write starts inside the 100 bytes of data. Capacity is 256 at this point,
  // so only 256 of the 300 bytes are taken and the size becomes 256.
  EXPECT_EQ(stream.Write(data.data(), 300, &n, nullptr), StreamResult::Success);
  EXPECT_EQ(n, 256u);  // cut to the room left
  // A position may reach the size but not pass it: 257 is refused and the position stays at 256.
  EXPECT_FALSE(stream.SetPosition(257));
  std::size_t position = 0;
  EXPECT_TRUE(stream.GetPosition(&position));
  EXPECT_EQ(position, 256u);
  EXPECT_TRUE(stream.SetPosition(250));
  std::size_t available = 0;
  EXPECT_TRUE(stream.GetAvailable(&available));
  // 256 - 250 = 6.
  EXPECT_EQ(available, 6u);
  int error = 0;
  EXPECT_TRUE(stream.SetPosition(256));
  // At the end of the data, a length close to size_t's maximum cannot be met, so the write fails
  // and sets the error code checked below.
  EXPECT_EQ(stream.Write(data.data(), std::numeric_limits<std::size_t>::max() - 100, &n, &error),
            StreamResult::Error);
  EXPECT_EQ(error, 12);
  // ReserveSize grows the capacity to exactly 4096 here.
  EXPECT_TRUE(stream.ReserveSize(4096));
  EXPECT_EQ(stream.capacity(), 4096u);
}

TEST(MemoryBufferStream, TextConstructorReadsBack) {
  MemoryBufferStream stream("line one\r\nline two\nend");
  std::string line;
  EXPECT_EQ(StreamReadLine(&stream, &line), StreamResult::Success);
  // StreamReadLine splits on '\n' only, so the '\r' of a CRLF stays in the line.
  EXPECT_EQ(line, "line one\r");
  EXPECT_EQ(StreamReadLine(&stream, &line), StreamResult::Success);
  EXPECT_EQ(line, "line two");
  EXPECT_EQ(StreamReadLine(&stream, &line), StreamResult::Success);  // no newline, but bytes
  EXPECT_EQ(line, "end");
  // After the last bytes have been read, the call returns EndOfStream and leaves line empty.
  EXPECT_EQ(StreamReadLine(&stream, &line), StreamResult::EndOfStream);
  EXPECT_EQ(line, "");
  char c;
  EXPECT_EQ(stream.Read(&c, 1, nullptr, nullptr), StreamResult::EndOfStream);
  MemoryBufferStream empty("");
  // An empty stream returns EndOfStream on the first call.
  EXPECT_EQ(StreamReadLine(&empty, &line), StreamResult::EndOfStream);
}

TEST(DiscardStream, SwallowsWritesAndRefusesReads) {
  DiscardStream stream;
  std::size_t n = 0;
  int error = 0;
  EXPECT_EQ(stream.Write("abc", 3, &n, &error), StreamResult::Success);
  EXPECT_EQ(n, 3u);
  char c;
  // Reads fail with Error and error code -1, while the stream stays Open.
  EXPECT_EQ(stream.Read(&c, 1, &n, &error), StreamResult::Error);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(stream.GetState(), StreamState::Open);
}

TEST(StreamFunctions, WriteAllGoesOnThroughShortWritesAndStopsAtTheFirstRefusal) {
  // The same budget runs once with each stop result, and StreamWriteAll must return that result
  // unchanged.
  for (StreamResult then : {StreamResult::Block, StreamResult::Error}) {
    ChunkStream sink("", 3);
    sink.fail_after = 7;
    sink.then = then;
    std::size_t written = 0;
    int error = 0;
    EXPECT_EQ(StreamWriteAll(&sink, "0123456789", 10, &written, &error), then);
    // 7 = 3 + 3 + 1: the partial count up to the refusal is still reported through written.
    EXPECT_EQ(written, 7u);
    EXPECT_EQ(sink.written, "0123456");
    EXPECT_EQ(error, 77);
  }
  ChunkStream sink("", 3);
  // A zero-length write succeeds, and null out-parameters are accepted.
  EXPECT_EQ(StreamWriteAll(&sink, "", 0, nullptr, nullptr), StreamResult::Success);
  EXPECT_EQ(StreamWriteAll(&sink, "0123456789", 10, nullptr, nullptr), StreamResult::Success);
  EXPECT_EQ(sink.written, "0123456789");
}

TEST(StreamFunctions, CopyStreamMovesEverythingOrReportsWhatStoppedIt) {
  std::string big(200000, '\0');
  // Multiplying i by 7 and wrapping into a char gives varied bytes, so a dropped or misordered
  // chunk shows up in the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  // Source chunks of 5000 and sink chunks of 4096 do not line up, so the copy has to carry
  // leftover bytes across short writes.
  ChunkStream source(big, 5000);
  ChunkStream sink("", 4096);
  EXPECT_EQ(CopyStream(&source, &sink), StreamResult::Success);
  EXPECT_EQ(sink.written, big);

  ChunkStream empty("", 10);
  ChunkStream untouched("", 10);
  EXPECT_EQ(CopyStream(&empty, &untouched), StreamResult::Success);
  EXPECT_EQ(untouched.written, "");

  ChunkStream blocking(big, 1000);
  blocking.fail_after = 100;
  blocking.then = StreamResult::Block;
  // The source stops with Block after 100 bytes, and CopyStream returns that Block.
  EXPECT_EQ(CopyStream(&blocking, &untouched), StreamResult::Block);

  // Reads of up to 70000 bytes meet a sink that takes 1000 per call and fails at 5000: CopyStream
  // returns Error after exactly 5000 bytes.
  ChunkStream source2(big, 70000);
  ChunkStream failing("", 1000);
  failing.fail_after = 5000;
  EXPECT_EQ(CopyStream(&source2, &failing), StreamResult::Error);
  EXPECT_EQ(failing.written.size(), 5000u);
}

}  // namespace
}  // namespace talk_base
