/*
 * Tests the settings object end to end over temp install trees. The tests cover creating the
 * global and user files with defaults, deciding when an existing user file is rebuilt and what a
 * rebuild keeps or migrates, positional reads, writes and removals, status listeners, user-switch
 * hooks, and a user switch on another thread. Each test builds a settings object, often writes a
 * user file first, loads it with InitGlobal or SetUser, and then checks values through ReadValue,
 * GetAllStrings and the in-memory accessors.
 */
#include "app/settings/XSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "app/settings/Markup.h"
#include "tests/app/settings/SettingsTestSupport.h"

namespace {

using settings_test::kUser;
using settings_test::MakeSettings;
using settings_test::UserFile;
using test_support::TempDir;

std::string ReadSetting(XSettings& s, const char* section, const char* key) {
  std::string value;
  // ReadValue returns 0 on failure, and the marker keeps that apart from an empty value.
  if (s.ReadValue(section, key, &value, kValueBufferBytes) == 0) return "<unread>";
  return value;
}

std::vector<std::string> All(XSettings& s, const char* section, const char* key) {
  std::vector<std::string> values;
  s.GetAllStrings(section, key, &values);
  return values;
}

// A user file of the old layout: every section the test names, nothing else.
std::string OldUserFile(const std::string& update, const std::string& mainpanel, const std::string& automsg = "") {
  // Only UPDATE, MAINPANEL and AUTOMSG are written, so any other key read after SetUser must come
  // from a rebuild's defaults.
  return "<OVCONFIG>\n<UPDATE>" + update + "</UPDATE>\n<MAINPANEL>" + mainpanel + "</MAINPANEL>\n<AUTOMSG>" +
         automsg + "</AUTOMSG>\n</OVCONFIG>\n";
}

TEST(XSettings, AFreshInstallGetsBothFilesWithTheirDefaults) {
  TempDir dir;
  auto s = std::make_unique<XSettings>(
      XSettingsOptions{dir.path() + "/", dir.Join("autostart"), dir.Join("bin/orvane"), dir.path() + "/Documents/"});
  // With no files yet, InitGlobal creates the global file, whose section names match only with
  // exact case.
  ASSERT_EQ(s->InitGlobal(), 1);
  EXPECT_EQ(s->file_present(), 1);
  EXPECT_EQ(ReadSetting(*s, "GLOBAL", "version"), "2.6");
  EXPECT_EQ(ReadSetting(*s, "global", "AutoLogin"), "<unread>") << "the global file, but no section of that spelling";
  dir.WriteFile("Users/10001/.keep", "");  // the main object makes the user's folder at login
  // SetUser needs the user's folder, made just above. It then writes the user file with defaults
  // and derives the STORAGE paths from the data root and the Documents folder given in the
  // options.
  ASSERT_EQ(s->SetUser(kUser), 1);
  EXPECT_EQ(ReadSetting(*s, "UPDATE", "version"), "2.6");
  EXPECT_EQ(ReadSetting(*s, "ACCKEY", "GETMESSAGE"), "Ctrl+Alt+Z");
  EXPECT_EQ(ReadSetting(*s, "MAINPANEL", "MinNoQuit"), "1");
  EXPECT_EQ(ReadSetting(*s, "STORAGE", "FileSavePath"), dir.path() + "/Users/10001/RecvFile/");
  EXPECT_EQ(ReadSetting(*s, "STORAGE", "UserProfile"), dir.path() + "/Users/10001/");
  EXPECT_EQ(ReadSetting(*s, "STORAGE", "WebDownloadPath"), dir.path() + "/Documents/My OIM Files/");
  EXPECT_EQ(ReadSetting(*s, "FontStyle", "FontName"), "\xE5\xAE\x8B\xE4\xBD\x93");
  const std::vector<std::string> prompts = All(*s, "AUTOMSG", "PromptMsg");
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_EQ(prompts[1], "\xE5\xB7\xA5\xE4\xBD\x9C\xE4\xB8\xAD\xEF\xBC\x8C\xE8\xAF\xB7\xE5\x8B\xBF\xE6\x89\x93\xE6\x89\xB0\xE3\x80\x82");
  EXPECT_EQ(s->prompt_messages(), prompts);
  // The idle interval is kept in milliseconds, so the default of 5 minutes is 300000.
  EXPECT_EQ(s->idle_interval_ms(), 5 * 60000);
  EXPECT_EQ(s->idle_state(), 3);
  EXPECT_EQ(s->selected_prompt(), 0);
  EXPECT_EQ(s->user_file(), UserFile(dir));
}

TEST(XSettings, OnlyTheMinorVersionNumberDecidesARebuild) {
  struct Case {
    const char* version;
    bool kept;
  };
  // A file is kept only when the part after the dot is exactly 6: 2.6 and 1.6 stay, while 2.5,
  // 2.60, 26 and a missing version are rebuilt.
  const Case cases[] = {{"<version>2.6</version>", true}, {"<version>1.6</version>", true},
                        {"<version>2.5</version>", false}, {"<version>2.60</version>", false},
                        {"", false}, {"<version>26</version>", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    auto s = MakeSettings(dir);
    const std::string text = OldUserFile(c.version, "<TopMost>0</TopMost>");
    dir.WriteFile("Users/10001/settings.xml", text);
    s->SetUser(kUser);
    if (c.kept) {
      EXPECT_EQ(TempDir::ReadFile(UserFile(dir)), text) << "unchanged byte for byte";
    } else {
      EXPECT_EQ(ReadSetting(*s, "UPDATE", "version"), "2.6");
      EXPECT_EQ(ReadSetting(*s, "MAINPANEL", "TopMost"), "0") << "stored values are kept";
      EXPECT_EQ(ReadSetting(*s, "SOUND", "PlayVol"), "95") << "missing keys get their defaults";
    }
  }
}

TEST(XSettings, ARebuildMigratesMinNoQuitAndKeepsTheKeepEmptyKeys) {
  struct Case {
    const char* update;
    const char* mainpanel;
    const char* min_no_quit;
  };
  // Without a version element, a stored MinNoQuit of 1 becomes 2 and 0 stays 0. From version 2.5,
  // a 1 is kept and an empty value gets the default 1. AppIcons and TopMost are written empty in
  // every case to show the two ways an empty value is treated.
  const Case cases[] = {
      {"", "<MinNoQuit>1</MinNoQuit>", "2"},
      {"", "<MinNoQuit>0</MinNoQuit>", "0"},
      {"<version>2.5</version>", "<MinNoQuit>1</MinNoQuit>", "1"},
      {"<version>2.5</version>", "<MinNoQuit></MinNoQuit>", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.update) + c.mainpanel);
    TempDir dir;
    auto s = MakeSettings(dir);
    dir.WriteFile("Users/10001/settings.xml",
                  OldUserFile(c.update, std::string(c.mainpanel) + "<AppIcons></AppIcons><TopMost></TopMost>"));
    s->SetUser(kUser);
    EXPECT_EQ(ReadSetting(*s, "MAINPANEL", "MinNoQuit"), c.min_no_quit);
    // The writer gives an empty element a line break, which reads back as one.
    EXPECT_EQ(ReadSetting(*s, "MAINPANEL", "AppIcons"), "\n") << "an empty AppIcons stays empty";
    EXPECT_EQ(ReadSetting(*s, "MAINPANEL", "AutoHide"), "1") << "a missing one gets its default";
    EXPECT_EQ(ReadSetting(*s, "MAINPANEL", "TopMost"), "1") << "an empty value counts as missing";
  }
}

TEST(XSettings, ARebuildKeepsStoredPromptsAndGivesDefaultsOnlyWithoutSelectedIndex) {
  TempDir dir;
  auto s = MakeSettings(dir);
  dir.WriteFile("Users/10001/settings.xml",
                OldUserFile("", "", "<SelectedIndex>2</SelectedIndex><UseAutoReply>1</UseAutoReply>"));
  // With SelectedIndex 2 and no prompts, the rebuild keeps the empty prompt list, turns
  // UseAutoReply off, and the in-memory selected prompt reads 1.
  s->SetUser(kUser);
  EXPECT_TRUE(All(*s, "AUTOMSG", "PromptMsg").empty());
  EXPECT_EQ(ReadSetting(*s, "AUTOMSG", "UseAutoReply"), "0") << "no prompt to reply with";
  EXPECT_EQ(s->selected_prompt(), 1);

  dir.WriteFile("Users/10001/settings.xml",
                OldUserFile("", "", "<PromptMsg>mine</PromptMsg><UseAutoReply>1</UseAutoReply>"));
  s->SetUser(kUser);
  EXPECT_EQ(All(*s, "AUTOMSG", "PromptMsg").size(), 3u) << "no SelectedIndex: the three defaults";
  EXPECT_EQ(ReadSetting(*s, "AUTOMSG", "UseAutoReply"), "1");
  EXPECT_EQ(s->use_auto_reply(), 1);
}

TEST(XSettings, ADamagedFileIsRebuiltFromDefaults) {
  TempDir dir;
  auto s = MakeSettings(dir);
  // The file ends mid-tag, so it cannot be read and is replaced by defaults.
  dir.WriteFile("Users/10001/settings.xml", "<OVCONFIG><UPDATE><version>2.6</vers");
  s->SetUser(kUser);
  EXPECT_EQ(ReadSetting(*s, "UPDATE", "version"), "2.6");
  EXPECT_EQ(ReadSetting(*s, "SOUND", "MicVol"), "75");
  EXPECT_EQ(s->file_present(), 1);
}

TEST(XSettings, ALargeFileIsReadAndWrittenBackWhole) {
  TempDir dir;
  auto s = MakeSettings(dir);
  std::string prompts;
  for (int i = 0; i < 700; ++i) prompts += "<PromptMsg>reply number " + std::to_string(i) + "</PromptMsg>\n";
  const std::string text = OldUserFile("<version>2.6</version>", "<TopMost>0</TopMost>",
                                       "<SelectedIndex>1</SelectedIndex>\n" + prompts + "<IdleState>4</IdleState>");
  ASSERT_GT(text.size(), 20u * 1024);
  dir.WriteFile("Users/10001/settings.xml", text);
  s->SetUser(kUser);
  EXPECT_EQ(s->prompt_messages().size(), 700u);
  EXPECT_EQ(s->idle_state(), 4) << "read past the first 4 KiB";
  // Writing one value rewrites the whole file, and the checks below show that all 700 prompts and
  // the IdleState after them survived.
  ASSERT_EQ(s->WriteValue("MAINPANEL", "TopMost", "1", 1), 1);
  EXPECT_EQ(ReadSetting(*s, "MAINPANEL", "TopMost"), "1");
  const std::vector<std::string> all = All(*s, "AUTOMSG", "PromptMsg");
  ASSERT_EQ(all.size(), 700u);
  EXPECT_EQ(all.back(), "reply number 699");
  EXPECT_EQ(ReadSetting(*s, "AUTOMSG", "IdleState"), "4");
}

TEST(XSettings, ValuesWithMarkupCharactersSurviveAWriteAndARebuild) {
  TempDir dir;
  auto s = MakeSettings(dir);
  s->SetUser(kUser);
  // The value mixes tags, an ampersand and the ]]> sequence.
  const std::string value = "<b>Tom & Jerry</b> ]]>";
  s->WriteValue("AUTOMSG", "PromptMsg", value, 1);
  s->WriteValue("STORAGE", "FileSavePath", "/tmp/a&b<c>/", 1);
  EXPECT_EQ(ReadSetting(*s, "AUTOMSG", "PromptMsg"), value);
  // Storing version 2.5 makes the next SetUser rebuild the file.
  s->WriteValue("UPDATE", "version", "2.5", 1);
  s->SetUser(kUser);  // the rebuild writes every value through the writer
  EXPECT_EQ(ReadSetting(*s, "UPDATE", "version"), "2.6");
  EXPECT_EQ(ReadSetting(*s, "AUTOMSG", "PromptMsg"), value);
  EXPECT_EQ(ReadSetting(*s, "STORAGE", "FileSavePath"), "/tmp/a&b<c>/");
}

TEST(XSettings, WritesByPositionAndKeepTheInMemoryValuesInStep) {
  TempDir dir;
  auto s = MakeSettings(dir);
  s->InitGlobal();
  s->SetUser(kUser);
  // Removing position 3 before 2 leaves the first default prompt; the other order would shift the
  // third prompt into place 2 first.
  s->RemoveItem("AUTOMSG", "PromptMsg", 3);
  s->RemoveItem("AUTOMSG", "PromptMsg", 2);
  ASSERT_EQ(All(*s, "AUTOMSG", "PromptMsg").size(), 1u);
  s->WriteValue("AUTOMSG", "PromptMsg", "third", 3);
  EXPECT_EQ(All(*s, "AUTOMSG", "PromptMsg").size(), 2u) << "the second is made empty";
  s->WriteValue("AUTOMSG", "PromptMsg", "last", 0);
  EXPECT_EQ(All(*s, "AUTOMSG", "PromptMsg").back(), "last");
  ASSERT_EQ(s->prompt_messages().size(), 2u);
  EXPECT_EQ(s->prompt_messages()[1], "last");

  // MonInterval counts minutes: 10 gives 600000 ms, and the write itself updates memory.
  s->WriteValue("AUTOMSG", "MonInterval", "10", 1);
  EXPECT_EQ(s->idle_interval_ms(), 600000);
  s->WriteValue("AUTOMSG", "MonInterval", "", 1);
  s->LoadUserConfig();
  // After the value is emptied and the user config reloaded, the interval reads 5000 ms, not the
  // 300000 of a fresh file.
  EXPECT_EQ(s->idle_interval_ms(), 5000);

  // This writes position 2 of AutoLogin in the global file; GetAllStrings lists only 123 because
  // empty elements are skipped.
  s->WriteValue("GLOBAL", "AutoLogin", "123", 2);
  EXPECT_EQ(All(*s, "GLOBAL", "AutoLogin"), (std::vector<std::string>{"123"}));
  // Writing into a section the file lacks still returns 1 but leaves nothing to read.
  EXPECT_EQ(s->WriteValue("NOSUCH", "k", "v", 1), 1);
  EXPECT_EQ(ReadSetting(*s, "NOSUCH", "k"), "<unread>");
  std::string shorter;
  EXPECT_EQ(s->ReadValue("GLOBAL", "AutoLogin", &shorter, 3), 0) << "three bytes and a NUL do not fit 3";
  EXPECT_EQ(shorter, "");
}

TEST(XSettings, RemovingFailsWhenTheFileCannotBeRewrittenOrIsGone) {
  TempDir dir;
  auto s = MakeSettings(dir);
  s->SetUser(kUser);
  // Position 0 and a missing section both fail without changing the file.
  EXPECT_EQ(s->RemoveItem("AUTOMSG", "PromptMsg", 0), 0);
  EXPECT_EQ(s->RemoveItem("NOSUCH", "PromptMsg", 1), 0);
  ASSERT_EQ(s->RemoveItem("AUTOMSG", "PromptMsg", 1), 1);
  EXPECT_EQ(s->prompt_messages().size(), 2u);
  // With the user file deleted, the next removal fails.
  ASSERT_EQ(std::remove(UserFile(dir).c_str()), 0);
  EXPECT_EQ(s->RemoveItem("AUTOMSG", "PromptMsg", 1), 0);
  EXPECT_EQ(s->prompt_messages().size(), 2u) << "memory follows only a removal that was written";
}

struct HeardStatus {
  std::string tag;
  std::string name;
  std::int32_t value;
};
// The callback gets only the context pointer, which carries the tag, so results go to a global
// that the test points at its local vector and clears at the end.
std::vector<HeardStatus>* g_heard = nullptr;

void RecordStatus(void* context, int, const ConfigEvent* event) {
  g_heard->push_back({static_cast<const char*>(context), event->name, *event->data});
}

TEST(XSettings, SetStatusTellsEveryMatchingListenerOnlyOnAChange) {
  TempDir dir;
  auto s = MakeSettings(dir);
  s->SetUser(kUser);
  std::vector<HeardStatus> heard;
  g_heard = &heard;
  // The context is the tag text; the second argument differs per listener, but RecordStatus
  // ignores it.
  s->AddConfigListener(const_cast<char*>("first"), 1, RecordStatus, "TopMost", "t");
  s->AddConfigListener(const_cast<char*>("other"), 2, RecordStatus, "ShowBlack", "t");
  s->AddConfigListener(const_cast<char*>("second"), 3, RecordStatus, "TopMost", "t");
  // TopMost is already 1, so nothing is announced. Only the switch to 0 reaches the two TopMost
  // listeners, in registration order, and never the ShowBlack listener.
  EXPECT_EQ(s->SetStatus("MAINPANEL", "TopMost", 1), 1);
  EXPECT_TRUE(heard.empty()) << "already 1";
  s->SetStatus("MAINPANEL", "TopMost", 0);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].tag, "first");
  EXPECT_EQ(heard[1].tag, "second");
  EXPECT_EQ(heard[1].value, 0);
  EXPECT_EQ(ReadSetting(*s, "MAINPANEL", "TopMost"), "0");

  // Both TopMost listeners share the tag t, and only the first registered is removed, so second
  // alone hears the next change.
  ASSERT_TRUE(s->RemoveConfigListener("TopMost", "t").has_value());
  heard.clear();
  s->SetStatus("MAINPANEL", "TopMost", 1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].tag, "second");

  // SetStatus also updates the in-memory copy that monitor_full_screen reads.
  s->SetStatus("AUTOMSG", "MonitorFullScreen", 1);
  EXPECT_EQ(s->monitor_full_screen(), 1);
  g_heard = nullptr;
}

TEST(XSettings, SetUserTellsTheLaterObjectsTheCurrentUser) {
  TempDir dir;
  auto s = MakeSettings(dir);
  std::vector<std::uint64_t> told;
  // Hooks hear the user that the settings object takes as current.
  s->AddUserSwitchHook([&](std::uint64_t user) { told.push_back(user); });
  s->SetUser(kUser);
  // Once a source is set, the hook gets its value, 777, instead of the id passed to SetUser.
  s->SetCurrentUserSource([] { return std::uint64_t{777}; });
  s->SetUser(kUser);
  EXPECT_EQ(told, (std::vector<std::uint64_t>{10001, 777}));
}

}  // namespace

namespace {

// The client thread switches the user at login while the UI thread and the idle monitor
// read: paths and in-memory values must never be read half-changed.
TEST(XSettings, ASwitchOnTheClientThreadRacesNoReaderOnTheUiThread) {
  TempDir dir;
  dir.WriteFile("Users/20002/.keep", "");
  auto s = MakeSettings(dir);
  s->InitGlobal();
  s->SetUser(kUser);
  std::thread client([&] {
    // Twenty switches alternate between 20002 and kUser; i = 19 is odd, so the thread ends on
    // kUser, which the final user_file check relies on.
    for (int i = 0; i < 20; ++i) s->SetUser(i % 2 == 0 ? 20002 : kUser);
  });
  int reads = 0;
  for (int i = 0; i < 200; ++i) {
    reads += s->idle_interval_ms() > 0 ? 1 : 0;
    reads += s->prompt_messages().size() <= 3 ? 1 : 0;
    reads += s->user_file().empty() ? 0 : 1;
    std::string value;
    s->ReadValue("UPDATE", "version", &value, kValueBufferBytes);
  }
  client.join();
  // Three checks on each of 200 passes make 600. The prompt count stays at 3 or fewer because both
  // users get fresh files with the three defaults.
  EXPECT_EQ(reads, 600);
  EXPECT_EQ(s->user_file(), UserFile(dir));
}

}  // namespace
