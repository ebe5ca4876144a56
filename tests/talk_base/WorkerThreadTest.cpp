/*
 * Checks the pipe threading and I/O helpers. Worker either throws at once or waits on an event
 * until terminated, and counts its deletions. The ThreadCollector tests use that count to show
 * which threads were deleted and when. The file also checks SystemException messages for known,
 * unknown and zero codes, and how DataInputStream::readUTF8 reads its length-prefixed strings from
 * a byte source.
 */
#include "talk_base/pipe/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "talk_base/base/text_conversion.h"
#include "talk_base/pipe/DataInputStream.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/IOException.h"
#include "talk_base/pipe/SystemException.h"
#include "talk_base/pipe/UnicodeStringStorage.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

// Runs until terminated, or throws at once; says when it is deleted.
class Worker : public WorkerThread {
 public:
  Worker(bool throws, std::atomic<int>* deleted) : throws_(throws), deleted_(deleted) {}
  // Terminating and waiting first means the count rises only once the thread has finished.
  ~Worker() override {
    terminate();
    wait();
    ++*deleted_;
  }

 protected:
  void execute() override {
    // The thrown exception ends execute right away; the collector test expects this worker to be
    // deleted while the other one still runs.
    if (throws_) throw Exception("broken pipe");
    while (!isTerminating()) wake_.waitForEvent();
  }
  // Notifying the event wakes execute so that it checks isTerminating again.
  void onTerminate() override { wake_.notify(); }

 private:
  const bool throws_;
  std::atomic<int>* deleted_;
  WindowsEvent wake_;
};

bool WaitFor(const std::function<bool()>& done) {
  return test_support::WaitUntil(done, test_support::PollStep());
}

TEST(ThreadCollector, FreesAThreadThatEndedByAnExceptionAndWaitsForTheRestAtTheEnd) {
  std::atomic<int> deleted{0};
  {
    ThreadCollector collector(1);
    auto* broken = new Worker(true, &deleted);
    ASSERT_TRUE(broken->resume());
    // Resuming an already resumed thread returns false.
    EXPECT_FALSE(broken->resume());
    collector.add(broken);
    auto* serving = new Worker(false, &deleted);
    ASSERT_TRUE(serving->resume());
    collector.add(serving);
    // The collector deletes the worker that ended by its exception on its own, without being
    // asked.
    ASSERT_TRUE(WaitFor([&] { return deleted.load() == 1; }));
    EXPECT_EQ(collector.count(), 1u);
    EXPECT_TRUE(serving->isActive());
  }
  // Leaving scope, the collector waits for the serving worker and deletes it too, bringing the
  // count to 2.
  EXPECT_EQ(deleted.load(), 2);
}

TEST(ThreadCollector, AThreadNeverResumedCountsAsEnded) {
  std::atomic<int> deleted{0};
  ThreadCollector collector(1);
  // A worker that was never resumed is deleted as well.
  collector.add(new Worker(false, &deleted));
  EXPECT_TRUE(WaitFor([&] { return deleted.load() == 1; }));
}

TEST(SystemException, MessagesForKnownUnknownAndMissingErrors) {
  struct Case {
    const char* what;
    SystemException e;
    const char* message;
  };
  // Shows how the message changes with a description, with a code that has no system text, and
  // with code 0.
  const Case cases[] = {
      {"known", SystemException(5), "Access is denied (error code 5)"},
      {"described", SystemException("Cannot open", 5), "Cannot open (system error: Access is denied (error code 5))"},
      {"no text", SystemException(4242), "Error code 4242"},
      {"nothing", SystemException(0),
       "Thrown a system exception but the program cannot identify the corresponding system error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.e.getMessageUtf8(), c.message);
  }
  // getSystemErrorDescription gives the code's text on its own, without the surrounding context.
  EXPECT_EQ(Utf16ToUtf8(SystemException(5).getSystemErrorDescription()), "Access is denied (error code 5)");
}

class ByteInput : public InputStream {
 public:
  explicit ByteInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Reaching the end throws instead of returning 0, and each call copies at most length bytes.
  std::size_t read(void* buffer, std::size_t length) override {
    if (at_ == bytes_.size()) throw IOException(u"end");
    const std::size_t n = std::min(length, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  // at_ is public so the test can see how many bytes were consumed.
  std::size_t at_ = 0;

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(DataInputStream, ReadUtf8OfCountZeroIsEmptyAndReadsNoFurther) {
  // The first four zero bytes are a count of 0. The next four give 3 in big-endian order, followed
  // by the three bytes 'h', 'i' and 0.
  ByteInput source({0, 0, 0, 0, 0, 0, 0, 3, 'h', 'i', 0});
  DataInputStream in(&source);
  StringStorage text(u"old");
  in.readUTF8(&text);
  EXPECT_TRUE(text.isEmpty());
  // A zero count consumes only its own four bytes and reads nothing more.
  EXPECT_EQ(source.at_, 4u);
  in.readUTF8(&text);
  EXPECT_EQ(std::u16string(text.getString()), u"hi");
  // The UTF-8 source text must come back as the same two UTF-16 units.
  EXPECT_EQ(std::u16string(UnicodeStringStorage("语音").getString()), u"语音");
}

}  // namespace
}  // namespace talk_base
