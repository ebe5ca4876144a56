/*
 * Tests VoiceLog's files, which are named prefix.level.yyyymmdd.nnn.log, and its lines, which are
 * stamped [hh:mm:ss] from a clock the test sets. A file for a level appears only when that level
 * is first written. A day that already has files continues in its highest-numbered one, a size
 * limit moves writing to the next number, and a new date starts again at 000. Sequence numbers
 * stop at 999. An overlong line is cut to 1023 bytes, and writes before init or after shutdown are
 * dropped.
 */
#include "sonavel/VoiceLog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "tests/support/TempDir.h"

namespace sonavel {
namespace {

using test_support::TempDir;

// The minutes and seconds are fixed at 34 and 56, so every stamp reads [hh:34:56] and the expected
// text only has to vary the hour.
std::tm Day(int year, int month, int day, int hour = 12) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = 34;
  t.tm_sec = 56;
  std::mktime(&t);  // fills the day of the year
  return t;
}

bool Exists(const std::string& path) { return platform::PathInfo(path).ok(); }

// A log over a temp folder whose clock the test sets.
struct Fixture {
  // The clock lambda captures this and reads now on each call, so assigning f.now later moves the
  // log's time; for the same reason the Fixture must not be copied or moved.
  Fixture() { log.SetClockForTesting([this] { return now; }); }
  std::string File(const char* level, const char* date, int sequence) const {
    char name[64];
    // For example, File("error", "20260309", 0) gives "voiceLog7.error.20260309.000.log" inside
    // the temp folder.
    std::snprintf(name, sizeof name, "voiceLog7.%s.%s.%03d.log", level, date, sequence);
    return dir.Join(name);
  }
  TempDir dir;
  std::tm now = Day(2026, 3, 9);
  // Declared last, so it is destroyed first, before the folder object.
  VoiceLog log;
};

TEST(VoiceLog, WritesDatedFilesPerLevelAndNoneForLevelsNeverUsed) {
  Fixture f;
  // A folder that does not exist makes init fail with -1; the next call shows that a trailing
  // slash on the path is accepted.
  EXPECT_EQ(f.log.init(f.dir.Join("missing"), "voiceLog7"), -1);
  ASSERT_EQ(f.log.init(f.dir.path() + "/", "voiceLog7"), 0);
  // The stamp comes first and the formatted text follows; a newline is added only when the text
  // lacks one, so "second\n" still ends up with a single newline.
  f.log.write(kLogError, "[%s][%d]create: userid = %d", "t.cpp", 3, 42);
  f.log.write(kLogError, "second\n");
  f.log.write(kLogDebug, "debug line");
  // Level 8 matches no level, so nothing is written and no file is created for it.
  f.log.write(8, "no such level");
  EXPECT_EQ(TempDir::ReadFile(f.File("error", "20260309", 0)),
            "[12:34:56][t.cpp][3]create: userid = 42\n[12:34:56]second\n");
  EXPECT_EQ(TempDir::ReadFile(f.File("debug", "20260309", 0)), "[12:34:56]debug line\n");
  EXPECT_FALSE(Exists(f.File("info", "20260309", 0)));
  EXPECT_FALSE(Exists(f.File("emerg", "20260309", 0)));
}

TEST(VoiceLog, ADayWithFilesGoesOnInItsLastOne) {
  Fixture f;
  // Files 000 to 004 already exist, so init should pick 004 to continue rather than starting 005.
  for (int i = 0; i <= 4; ++i) f.dir.WriteFile("voiceLog7.warn.20260309.00" + std::to_string(i) + ".log", "old\n");
  ASSERT_EQ(f.log.init(f.dir.path(), "voiceLog7"), 0);
  f.log.write(kLogWarn, "new");
  EXPECT_EQ(TempDir::ReadFile(f.File("warn", "20260309", 4)), "old\n[12:34:56]new\n");
  EXPECT_FALSE(Exists(f.File("warn", "20260309", 5)));
}

TEST(VoiceLog, MidnightStartsANewDayAtSequenceZero) {
  Fixture f;
  f.now = Day(2026, 12, 31, 23);
  // Each line is the 10-byte stamp plus its text and newline: "one" and "two" take 14 bytes each,
  // 28 in all, and "three" adds 16 for 44, which is past 40.
  f.log.SetMaxFileBytesForTesting(40);
  ASSERT_EQ(f.log.init(f.dir.path(), "voiceLog7"), 0);
  f.log.write(kLogInfo, "one");
  f.log.write(kLogInfo, "two");
  f.log.write(kLogInfo, "three");  // over 40 bytes: the next file
  EXPECT_TRUE(Exists(f.File("info", "20261231", 1)));
  // The new date resets the sequence to 000 even though the old day had reached 001.
  f.now = Day(2027, 1, 1, 0);
  f.log.write(kLogInfo, "new year");
  EXPECT_EQ(TempDir::ReadFile(f.File("info", "20270101", 0)), "[00:34:56]new year\n");
}

TEST(VoiceLog, RotatesAtTheSizeLimitAndNeverPastThreeDigits) {
  Fixture f;
  f.log.SetMaxFileBytesForTesting(24);  // one 12-byte line per file
  // 998 is written before 000 to 997, so the choice of the last file has to go by its number, not
  // by which file was written most recently.
  f.dir.WriteFile("voiceLog7.crit.20260309.998.log", "");
  for (int i = 0; i < 998; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "voiceLog7.crit.20260309.%03d.log", i);
    f.dir.WriteFile(name, "");
  }
  ASSERT_EQ(f.log.init(f.dir.path(), "voiceLog7"), 0);
  f.log.write(kLogCrit, "a");
  f.log.write(kLogCrit, "b");
  f.log.write(kLogCrit, "c");  // 999 is full and there is no 1000
  EXPECT_EQ(TempDir::ReadFile(f.File("crit", "20260309", 998)), "[12:34:56]a\n");
  EXPECT_EQ(TempDir::ReadFile(f.File("crit", "20260309", 999)), "[12:34:56]b\n");
  EXPECT_FALSE(Exists(f.dir.Join("voiceLog7.crit.20260309.1000.log")));

  f.dir.WriteFile("voiceLog7.crit.20260309.999.log", "");
  VoiceLog full;
  // The second log takes its time from f.now by reference, so both logs agree on the date.
  full.SetClockForTesting([&] { return f.now; });
  EXPECT_EQ(full.init(f.dir.path(), "voiceLog7"), -1);  // all thousand names are taken
}

TEST(VoiceLog, LongLinesAreCutAndNothingIsWrittenBeforeInitOrAfterShutdown) {
  Fixture f;
  // Before init there is no file, so this line is dropped; the exact size checked below shows that
  // neither "before" nor "after" reached the file.
  f.log.write(kLogError, "before");
  ASSERT_EQ(f.log.init(f.dir.path(), "voiceLog7"), 0);
  f.log.write(kLogError, "%s", std::string(5000, 'x').c_str());
  f.log.shutdown();
  f.log.write(kLogError, "after");
  const std::string text = TempDir::ReadFile(f.File("error", "20260309", 0));
  // The 5000 x's plus the stamp are cut to a 1023-byte line that still ends in a newline.
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace sonavel
