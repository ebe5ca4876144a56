/*
 * Tests the adapters that wrap an owned inner ByteStream: forwarding of calls and re-emission of
 * inner events as the adapter's own, ProgressStreamAdapter's count reports, and TeeStreamAdapter
 * copying reads and writes into a tap stream. The last two tests post stream events through a
 * MessageQueue and check when they are emitted and that destroying a stream drops them. FullStream
 * gives a tap that runs out of room, Recorder collects signal calls, and Contents reads a memory
 * stream's bytes up to its size.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "talk_base/base/sigslot.h"
#include "talk_base/stream/DiscardStream.h"
#include "talk_base/stream/MemoryBufferStream.h"
#include "talk_base/stream/ProgressStreamAdapter.h"
#include "talk_base/stream/TeeStreamAdapter.h"
#include "talk_base/stream/stream_functions.h"
#include "talk_base/thread/MessageQueue.h"

namespace talk_base {
namespace {

// Takes `room` bytes, then answers every write with `then`.
class FullStream : public MemoryBufferStream {
 public:
  FullStream(std::size_t room, StreamResult then) : room_(room), then_(then) {}
  // Once the buffer holds room_ bytes, every write sets error 28 and returns then_. Below that it
  // writes only what still fits: with room 6 and size 4, a 4-byte write stores 2.
  StreamResult Write(const void* data, std::size_t length, std::size_t* written, int* error) override {
    std::size_t size = 0;
    GetSize(&size);
    if (size >= room_) {
      if (error) *error = 28;
      return then_;
    }
    return MemoryBufferStream::Write(data, std::min(length, room_ - size), written, error);
  }

 private:
  std::size_t room_;
  StreamResult then_;
};

struct Recorder : public sigslot::has_slots<> {
  std::vector<std::tuple<ByteStream*, int, int>> events;
  std::vector<std::size_t> progress;
  void OnEvent(ByteStream* stream, int mask, int error) { events.emplace_back(stream, mask, error); }
  void OnProgress(std::size_t n) { progress.push_back(n); }
};

// The cast needs a MemoryBufferStream or a subclass of it; every caller here passes one.
std::string Contents(const ByteStream* stream) {
  std::size_t size = 0;
  stream->GetSize(&size);
  return std::string(static_cast<const MemoryBufferStream*>(stream)->GetBuffer(), size);
}

TEST(StreamAdapter, ForwardsCallsAndReEmitsEventsAsItsOwn) {
  auto inner = std::make_unique<MemoryBufferStream>("abc");
  ByteStream* raw = inner.get();
  ProgressStreamAdapter adapter(std::move(inner));
  Recorder recorder;
  adapter.SignalEvent.Connect(&recorder, &Recorder::OnEvent);
  // Inner events are passed on with the adapter, not the inner stream, as their source.
  raw->SignalEvent(raw, SE_READ | SE_WRITE, 0);
  raw->SignalEvent(raw, SE_CLOSE, 10054);
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[0], std::make_tuple(static_cast<ByteStream*>(&adapter), SE_READ | SE_WRITE, 0));
  EXPECT_EQ(recorder.events[1], std::make_tuple(static_cast<ByteStream*>(&adapter), int(SE_CLOSE), 10054));

  // Size, position, availability and state queries are forwarded to the inner stream.
  std::size_t size = 0;
  EXPECT_TRUE(adapter.GetSize(&size));
  EXPECT_EQ(size, 3u);
  EXPECT_TRUE(adapter.SetPosition(1));
  EXPECT_TRUE(adapter.GetAvailable(&size));
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(adapter.GetState(), StreamState::Open);
  EXPECT_FALSE(adapter.Flush());  // the memory stream has nothing to flush
}

// Each successful read or write reports its count, even when the caller passes no count pointer.
TEST(ProgressStreamAdapter, ReportsEachSuccessfulCount) {
  ProgressStreamAdapter adapter(std::make_unique<MemoryBufferStream>());
  Recorder recorder;
  adapter.SignalProgress.Connect(&recorder, &Recorder::OnProgress);
  ASSERT_EQ(adapter.Write("12345", 5, nullptr, nullptr), StreamResult::Success);  // no out count given
  EXPECT_TRUE(StreamRewind(&adapter));
  char buf[8];
  std::size_t n = 0;
  ASSERT_EQ(adapter.Read(buf, 3, &n, nullptr), StreamResult::Success);
  ASSERT_EQ(adapter.Read(buf, 8, &n, nullptr), StreamResult::Success);
  ASSERT_EQ(adapter.Read(buf, 8, &n, nullptr), StreamResult::EndOfStream);  // not reported
  EXPECT_EQ(recorder.progress, (std::vector<std::size_t>{5, 3, 2}));
  EXPECT_EQ(adapter.last_count(), 2u);
}

// With room 6, the first write fits whole. In the second the tap takes only "ef", and the tee's
// write of the rest meets the full tap, so tap_result already shows then and tap_error is 28.
TEST(TeeStreamAdapter, CopiesTrafficUntilTheTapGivesOut) {
  for (StreamResult then : {StreamResult::Error, StreamResult::Block}) {
    SCOPED_TRACE(static_cast<int>(then));
    auto tap = std::make_unique<FullStream>(6, then);
    const ByteStream* tap_view = tap.get();
    TeeStreamAdapter tee(std::make_unique<MemoryBufferStream>(), std::move(tap));
    std::size_t n = 0;
    EXPECT_EQ(tee.Write("abcd", 4, &n, nullptr), StreamResult::Success);
    EXPECT_EQ(tee.tap_result(), StreamResult::Success);
    EXPECT_EQ(tee.Write("efgh", 4, &n, nullptr), StreamResult::Success);  // the tap fills up here
    EXPECT_EQ(tee.tap_result(), then);
    EXPECT_EQ(tee.tap_error(), 28);
    // A failed tap never fails the main write: the main stream gets all twelve bytes while the tap
    // stays at "abcdef".
    EXPECT_EQ(tee.Write("ijkl", 4, &n, nullptr), StreamResult::Success);  // passes through regardless
    EXPECT_EQ(Contents(tee.stream()), "abcdefghijkl");
    EXPECT_EQ(Contents(tap_view), "abcdef");
  }
}

TEST(TeeStreamAdapter, ReadsGoIntoTheTapAndADiscardedBodyOnlyThere) {
  auto cache = std::make_unique<MemoryBufferStream>();
  const ByteStream* cache_view = cache.get();
  TeeStreamAdapter reader(std::make_unique<MemoryBufferStream>("response body"), std::move(cache));
  char buf[4];
  std::size_t n = 0;
  // Every read is also written into the tap, so draining the reader fills the cache.
  while (reader.Read(buf, sizeof(buf), &n, nullptr) == StreamResult::Success) {
  }
  EXPECT_EQ(Contents(cache_view), "response body");

  auto cache2 = std::make_unique<MemoryBufferStream>();
  const ByteStream* cache2_view = cache2.get();
  // With a discarding main stream, the copied body ends up only in the tap.
  TeeStreamAdapter body(std::make_unique<DiscardStream>(), std::move(cache2));
  MemoryBufferStream source("from the server");
  EXPECT_EQ(CopyStream(&source, &body), StreamResult::Success);
  EXPECT_EQ(Contents(cache2_view), "from the server");
}

TEST(ByteStream, APostedEventIsEmittedWhereTheQueueRuns) {
  MessageQueue queue;
  auto inner = std::make_unique<MemoryBufferStream>();
  ByteStream* raw = inner.get();
  ProgressStreamAdapter adapter(std::move(inner));  // the adapter passes it on as its own
  Recorder recorder;
  raw->SignalEvent.Connect(&recorder, &Recorder::OnEvent);
  adapter.SignalEvent.Connect(&recorder, &Recorder::OnEvent);
  // Only messages with kStreamEventMessageId become events, and nothing is emitted until the queue
  // dispatches.
  queue.Post(raw, kStreamEventMessageId, new StreamEventData(SE_WRITE, 0));
  queue.Post(raw, 7, new StreamEventData(SE_READ, 0));  // another id: dropped, data freed
  queue.Post(raw, kStreamEventMessageId, new StreamEventData(SE_CLOSE, 10053));
  EXPECT_TRUE(recorder.events.empty());  // nothing before the queue runs
  Message msg;
  while (queue.Get(&msg, 0)) queue.Dispatch(&msg);
  // The adapter connected to the inner signal in its constructor, before the recorder did, so each
  // event reaches the adapter's re-emission first.
  ByteStream* outer = &adapter;  // connected first, in its constructor, so it hears first
  const std::vector<std::tuple<ByteStream*, int, int>> want = {
      {outer, SE_WRITE, 0}, {raw, SE_WRITE, 0}, {outer, SE_CLOSE, 10053}, {raw, SE_CLOSE, 10053}};
  EXPECT_EQ(recorder.events, want);
}

TEST(ByteStream, DestroyingAStreamDropsItsPendingEvents) {
  MessageQueue queue;
  auto stream = std::make_unique<MemoryBufferStream>();
  queue.Post(stream.get(), kStreamEventMessageId, new StreamEventData(SE_READ, 0));
  // Destroying the stream removes its queued message, so the queue comes back empty.
  stream.reset();  // its message goes with it, data freed
  Message msg;
  EXPECT_FALSE(queue.Get(&msg, 0));
}

}  // namespace
}  // namespace talk_base
