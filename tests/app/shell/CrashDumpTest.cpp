/*
 * Tests the crash dump in two ways. DumpPath is a plain path builder: it joins the folder, the
 * caption with spaces turned to underscores and dots to dashes, and a time stamp, then cuts the
 * result to 259 characters. Real crashing child processes, each given a folder as its one
 * argument, check three things: a dump named for the crash second holds the signal and a
 * backtrace, the reporter program in that folder is started with the dump's path, and a missing
 * reporter still leaves one dump.
 */
#include "app/shell/CrashDump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// std::tm counts years from 1900 and months from 0, so At(2014, 7, 10, ...) stores 114 and 6.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

TEST(CrashDump, DumpNamesCarryCaptionAndLocalTime) {
  const std::tm when = At(2014, 7, 10, 15, 30, 12);
  // The folder is 242 characters: a slash, 240 letters and a slash. With
  // "Orvane_20140710-153012.dmp" (26 characters) the whole would be 268, so only 259 - 242 = 17
  // characters of the name fit, "Orvane_20140710-1". A 259-character folder leaves no room at all
  // and gives an empty path, as an empty folder does.
  const std::string long_folder = "/" + std::string(240, 'f') + "/";
  struct Case {
    std::string caption, folder, want;
  };
  const Case cases[] = {
      {"Orvane", "/opt/orvane/bin/", "/opt/orvane/bin/Orvane_20140710-153012.dmp"},
      {"My App 1.2", "/opt/a.b c/", "/opt/a.b c/My_App_1-2_20140710-153012.dmp"},
      {"Orvane", "/x/", "/x/Orvane_20140710-153012.dmp"},
      // The name is cut to fit 259 characters, and ".dmp" only follows when there is room.
      {"Orvane", long_folder, long_folder + "Orvane_20140710-1"},
      {"Orvane", "/" + std::string(257, 'f') + "/", ""},
      {"Orvane", "", ""},
  };
  for (const Case& c : cases) {
    // The folder is shortened in the trace so the long cases don't flood the failure output.
    SCOPED_TRACE(c.caption + " in " + c.folder.substr(0, 20));
    EXPECT_EQ(CrashDump::DumpPath(c.caption, c.folder, when), c.want);
  }
  // A second date checks that single-digit fields are padded to two digits.
  EXPECT_EQ(CrashDump::DumpPath("Orvane", "/d/", At(2009, 1, 2, 3, 4, 5)), "/d/Orvane_20090102-030405.dmp");
}

// Formats a time the way the dump name does, in local time, so the expected name can be rebuilt
// for any second.
std::string LocalStamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &tm);
  return text;
}

TEST(CrashDump, CrashingProgramLeavesItsDumpAndStartsTheReporter) {
  test_support::TempDir dir;
  const std::string folder = dir.Join("bin");
  const std::string reporter = folder + "/BugReporter";
  shell_test::CopyProgram(shell_test::StubProgram(), reporter);

  const std::time_t before = std::time(nullptr);
  auto child = platform::Process::Start({shell_test::CrashChildProgram(), folder});
  ASSERT_TRUE(child.ok()) << child.status().message();
  ASSERT_TRUE(child->Wait(shell_test::kDeadlineMs));
  const std::time_t after = std::time(nullptr);
  // Writing the dump does not stop the child ending by its signal; the expected code is 128 plus
  // the signal number.
  EXPECT_EQ(child->ExitCode(), 128 + SIGSEGV) << "it still dies of its signal";

  std::string dump;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".dmp") dump = entry.path().string();
  }
  ASSERT_FALSE(dump.empty()) << "no dump file";
  bool dated = false;
  // The child stamps its dump at some second between before and after, so every second of that
  // window is tried and one match is enough.
  for (std::time_t t = before; t <= after; ++t) dated |= dump == folder + "/Orvane_" + LocalStamp(t) + ".dmp";
  EXPECT_TRUE(dated) << dump;
  const std::string content = test_support::TempDir::ReadFile(dump);
  EXPECT_NE(content.find("signal 11"), std::string::npos) << content;
  EXPECT_NE(content.find("backtrace:\n"), std::string::npos);
  // At least 20 characters must follow the header, so a header with no frames fails.
  EXPECT_GT(content.size(), content.find("backtrace:\n") + 20) << "the frames follow";

  // The stub reporter records the arguments it got in a file beside itself; waiting for that file
  // also waits for the reporter to have started.
  ASSERT_TRUE(shell_test::WaitForFile(reporter + ".args"));
  const std::vector<std::string> want = {reporter, dump};
  EXPECT_EQ(shell_test::RecordedArgs(reporter), want) << "the dump's path is its one argument";
}

TEST(CrashDump, NoReporterNoMatter) {
  test_support::TempDir dir;
  // The bare temporary directory holds no BugReporter, so only the dump is checked; a count of one
  // also shows that no second dump is made.
  auto child = platform::Process::Start({shell_test::CrashChildProgram(), dir.path()});
  ASSERT_TRUE(child.ok());
  ASSERT_TRUE(child->Wait(shell_test::kDeadlineMs));
  EXPECT_EQ(child->ExitCode(), 128 + SIGSEGV);
  int dumps = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) dumps += entry.path().extension() == ".dmp";
  EXPECT_EQ(dumps, 1);
}

}  // namespace
