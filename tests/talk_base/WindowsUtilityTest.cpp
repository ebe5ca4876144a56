/*
 * Checks the pipe utilities. StringStorage holds UTF-16 text that always ends in a zero unit, even
 * when empty. Utf8StringStorage and WideToUtf8String convert that text to UTF-8, and exceptions
 * hold their messages as UTF-16. System error codes are turned into text, WindowsEvent resets
 * itself after one wait, and LocalMutex can be taken twice by one thread.
 */
#include "talk_base/pipe/StringStorage.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "talk_base/base/system_error_text.h"
#include "talk_base/pipe/AutoLock.h"
#include "talk_base/pipe/Exception.h"
#include "talk_base/pipe/IOException.h"
#include "talk_base/pipe/LocalMutex.h"
#include "talk_base/pipe/Utf8StringStorage.h"
#include "talk_base/pipe/WindowsEvent.h"
#include "talk_base/pipe/system_error_format.h"
#include "tests/support/WaitUntil.h"

namespace talk_base {
namespace {

// getSize counts the trailing zero byte, as every expected byte string in these tests shows.
std::string StorageBytes(const Utf8StringStorage& s) { return std::string(s.getString(), s.getSize()); }

// A null pointer, an empty string and setString(nullptr) must all leave zero length and one zero
// unit, which converts to a single zero byte.
TEST(StringStorage, EmptyAndNullHoldOneZeroUnit) {
  StringStorage from_null(nullptr);
  StringStorage from_empty(u"");
  StringStorage set_null(u"text");
  set_null.setString(nullptr);
  for (const StringStorage* s : {&from_null, &from_empty, &set_null}) {
    EXPECT_EQ(s->getLength(), 0u);
    EXPECT_EQ(s->getString()[0], u'\0');
    EXPECT_EQ(StorageBytes(Utf8StringStorage(*s)), std::string(1, '\0'));
  }
}

TEST(StringStorage, FormatsToExactlyTheResultAndItsTerminator) {
  // The old text is longer than the result, so formatText must shrink the storage: "host:4000" is
  // 9 units with the zero at index 9.
  StringStorage s(u"a much longer former text");
  s.formatText("%s:%d", "host", 4000);
  EXPECT_EQ(std::u16string(s.getString()), u"host:4000");
  EXPECT_EQ(s.getLength(), 9u);
  EXPECT_EQ(s.getString()[9], u'\0');
  s.formatText("%s", "\xC3\xA9t\xC3\xA9");  // UTF-8 arguments become UTF-16 units
  EXPECT_EQ(std::u16string(s.getString()), u"\u00e9t\u00e9");
  // An empty result leaves the storage empty.
  s.formatText("%s", "");
  EXPECT_TRUE(s.isEmpty());
}

TEST(Utf8StringStorage, CarriesTheTerminatorAndConvertsSurrogatePairs) {
  struct Case {
    const char16_t* text;
    std::string bytes;
  };
  // Each expected byte string ends in its zero. U+00E9 becomes 2 bytes, and U+1F600, a surrogate
  // pair in UTF-16, becomes 4 bytes.
  const Case cases[] = {
      {u"abc", std::string("abc\0", 4)},
      {u"\u00e9", std::string("\xC3\xA9\0", 3)},
      {u"\U0001F600", std::string("\xF0\x9F\x98\x80\0", 5)},
      {u"\u4e2d\u6587", std::string("\xE4\xB8\xAD\xE6\x96\x87\0", 7)},
  };
  for (const Case& c : cases) {
    const Utf8StringStorage utf8{StringStorage(c.text)};
    EXPECT_EQ(StorageBytes(utf8), c.bytes);
    // A copy must carry the same bytes, terminator included.
    const Utf8StringStorage copy = utf8;
    EXPECT_EQ(StorageBytes(copy), c.bytes);
  }
  // Unlike the storage, this function's result has no trailing zero.
  EXPECT_EQ(WideToUtf8String(u"\U0001F600x"), "\xF0\x9F\x98\x80x");
}

TEST(StringStorage, RemovesCharactersAndRanges) {
  StringStorage s(u"a\r\nb\tc.");
  // The second argument is the number of characters in the set to remove, here the three control
  // characters.
  s.removeChars(u"\r\n\t", 3);
  EXPECT_EQ(std::u16string(s.getString()), u"abc.");
  s.removeLastChar();
  EXPECT_EQ(std::u16string(s.getString()), u"abc");
  // remove(1, 2) on "abc" drops the 2 units starting at index 1, leaving "a".
  s.remove(1, 2);
  EXPECT_EQ(std::u16string(s.getString()), u"a");
  try {
    // On the one-unit string "a" there is nothing at index 1 to remove, so the call throws.
    s.remove(1, 1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.getMessageUtf8(), "An incorrect StringStorage::remove() usage");
  }
  s.remove(0, 1);
  // removeLastChar on an empty string must not throw.
  s.removeLastChar();  // nothing left to remove
  EXPECT_TRUE(s.isEmpty());
}

TEST(Exception, CopiesCarryTheMessageAndIoExceptionIsAnException) {
  try {
    // IOException is caught as an Exception, and a copy keeps its message.
    throw IOException(u"Invalid pipe handle");
  } catch (const Exception& e) {
    const Exception copy = e;
    EXPECT_EQ(std::u16string(copy.getMessage()), u"Invalid pipe handle");
  }
  // A std::string message is read as UTF-8.
  EXPECT_EQ(Exception(std::string("\xC3\xA9")).getMessage(), std::u16string(u"\u00e9"));
}

TEST(SystemErrorText, KnownAndUnknownCodes) {
  StringStorage text;
  // A code with no system text gives a placeholder, followed by the code in parentheses.
  getLastErrorText(&text, 4242);
  EXPECT_EQ(std::u16string(text.getString()), u"<<Cannot get text error describing>> (4242)");
  getLastErrorText(&text, 109);
  EXPECT_EQ(std::u16string(text.getString()), u"The pipe has been ended.\r\n (109)");
  // formatSystemError puts the code's text in parentheses after the given description.
  formatSystemError(u"The Pipe's read function failed after ReadFile calling", &text, 109);
  EXPECT_EQ(std::u16string(text.getString()),
            u"The Pipe's read function failed after ReadFile calling (The pipe has been ended.\r\n (109))");
}

TEST(WindowsEvent, AutoResetsAndWakesAWaiterInAnotherThread) {
  WindowsEvent event;
  // A new event is unsignaled, so a zero wait fails.
  EXPECT_FALSE(event.waitForEvent(0));
  event.notify();
  // Two notifies before any wait collapse into one signal, which the first wait consumes.
  event.notify();
  EXPECT_TRUE(event.waitForEvent(0));
  EXPECT_FALSE(event.waitForEvent(0));  // two signals, one wait: reset

  // This wait has no timeout and finishes only after the notify below.
  auto waited = std::async(std::launch::async, [&] { return event.waitForEvent(); });
  event.notify();
  EXPECT_TRUE(test_support::GetWithin(waited));
  // The waiter consumed the signal, so a second wait times out.
  EXPECT_FALSE(event.waitForEvent(1));
}

TEST(LocalMutex, OneThreadMayTakeItTwice) {
  LocalMutex mutex;
  AutoLock outer(mutex);
  // AutoLock accepts both a reference and a pointer to the mutex.
  AutoLock inner(&mutex);  // a critical section is re-entrant: this must not block
  SUCCEED();
}

}  // namespace
}  // namespace talk_base
