// The update list's readers, the path check and the version form, as tables.
#include "updater/update_list.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <string>
#include <vector>

#include "talk_base/http/json_text.h"
#include "updater/UpdaterMain.h"

namespace updater {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(talk_base::ParseJson(text, &value)) << text;
  return value;
}

TEST(UpdateList, NumbersReadAsTheListReaderReadsThem) {
  struct Case {
    const char* json;
    bool ok;
    std::uint32_t value;
  };
  // Negative numbers and values above 4294967295 fail, a fraction is cut (2.9 reads 2), null reads
  // 0 and true reads 1.
  const Case cases[] = {
      {"[1]", true, 1},          {"[-1]", false, 77},        {"[4294967295]", true, 4294967295u},
      {"[4294967296]", false, 77}, {"[2.9]", true, 2},       {"[\"1\"]", true, 1},
      {"[\"1abc\"]", false, 1},  {"[\"\"]", false, 0},       {"[null]", true, 0},
      {"[true]", true, 1},       {"[[1]]", false, 77},       {"[{}]", false, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Seeded with 77 to show what a failed read leaves behind. '[-1]' and the array and object
    // rows give 77 back, while '["1abc"]' and '[""]' fail yet still write 1 and 0.
    std::uint32_t out = 77;
    EXPECT_EQ(JsonToUInt(Parse(c.json)[0], &out), c.ok);
    EXPECT_EQ(out, c.value);
  }
}

TEST(UpdateList, ReadsTheAnswerOrRefusesAListItCannotTrust) {
  struct Case {
    const char* what;
    const char* body;
    bool ok;
    bool offered;
    std::vector<std::string> paths;
  };
  // A status of 0 offers nothing and its files are not checked, so even '../x' passes. A text
  // status starting with 1 counts as an offer. A bad path, a file without a path, or a filecount
  // other than the number of files refuses the whole list.
  const Case cases[] = {
      {"two files", R"({"status":1,"filecount":2,"filesize":9,"files":[{"path":"orvane3.2.10.0/bin/orvane","md5":"ab"},
                                                                        {"path":"orvane3.2.10.0/my file.dll"}]})",
       true, true, {"orvane3.2.10.0/bin/orvane", "orvane3.2.10.0/my file.dll"}},
      {"no update", R"({"status":0,"filecount":1,"files":[{"path":"../x"}]})", true, false, {}},
      {"status as a text starting with 1", R"({"status":"1x","filecount":0})", true, true, {}},
      {"an empty object", "{}", true, false, {}},
      {"no JSON", "{\"status\":1,", false, false, {}},
      {"a path outside", R"({"status":1,"filecount":1,"files":[{"path":"../bin/orvane"}]})", false, false, {}},
      {"a missing path", R"({"status":1,"filecount":1,"files":[{"md5":"ab"}]})", false, false, {}},
      {"a count other than the files", R"({"status":1,"filecount":3,"files":[{"path":"a"}]})", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Result<UpdateList> list = ReadUpdateList(c.body);
    ASSERT_EQ(list.ok(), c.ok) << list.status().message();
    // Only an accepted list has fields to compare.
    if (!c.ok) continue;
    EXPECT_EQ(list->offered, c.offered);
    std::vector<std::string> paths;
    for (const UpdateFile& file : list->files) paths.push_back(file.path);
    EXPECT_EQ(paths, c.paths);
  }
  // Reads the first row again for fields the table does not hold: the total size and each file's
  // md5.
  const platform::Result<UpdateList> two = ReadUpdateList(cases[0].body);
  EXPECT_EQ(two->file_size, 9u);
  EXPECT_EQ(two->files[0].md5, "ab");
  EXPECT_EQ(two->files[1].md5, "") << "a missing md5 reads as empty text";
}

TEST(UpdateList, OnlyPathsInsideTheUpdateFolderPass) {
  // Only relative paths of plain, non-empty parts pass. Absolute paths, empty parts (a//b, a
  // trailing slash), '.' and '..' parts and the backslash form fail; a space inside a name is
  // allowed.
  const std::pair<const char*, bool> cases[] = {
      {"orvane1.0.0.2/bin/orvane", true}, {"my file.dll", true},       {"", false},
      {"/etc/passwd", false},             {"../outside", false},        {"a/../../b", false},
      {"a/./b", false},                   {"a//b", false},              {"a\\..\\b", false},
      {"a/", false},
  };
  for (const auto& [path, ok] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(IsSafeListPath(path), ok);
  }
}

TEST(UpdateList, VersionsSplitIntoFourNumbers) {
  int parts[4];
  EXPECT_TRUE(SplitVersion("3.2.150.20", parts));
  EXPECT_EQ(parts[2], 150);
  // A failed split still writes into the array: parts[0] holds 3 and parts[1] holds 0 afterwards.
  EXPECT_FALSE(SplitVersion("3-2-150-20", parts));
  EXPECT_EQ(parts[0], 3);
  EXPECT_EQ(parts[1], 0);
}

}  // namespace
}  // namespace updater
