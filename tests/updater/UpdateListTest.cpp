// The update list's readers, the path check and the version form, as tables.
#include "updater/update_list.h"

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/value.h>

#include "updater/UpdaterMain.h"

namespace updater {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

TEST(UpdateList, NumbersReadAsTheListReaderReadsThem) {
  struct Case {
    const char* json;
    bool ok;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"[1]", true, 1},          {"[-1]", false, 77},        {"[4294967295]", true, 4294967295u},
      {"[4294967296]", false, 77}, {"[2.9]", true, 2},       {"[\"1\"]", true, 1},
      {"[\"1abc\"]", false, 1},  {"[\"\"]", false, 0},       {"[null]", true, 0},
      {"[true]", true, 1},       {"[[1]]", false, 77},       {"[{}]", false, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::uint32_t out = 77;
    EXPECT_EQ(JsonToUInt(Parse(c.json)[0], &out), c.ok);
    EXPECT_EQ(out, c.value);
  }
}

TEST(UpdateList, OnlyPathsInsideTheUpdateFolderPass) {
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

TEST(UpdateList, VersionsAreFourNumbersAndSplitAsSuch) {
  EXPECT_TRUE(IsVersionText("3.2.150.20"));
  for (const char* bad : {"3-2-150-20", "3.2.150", "3.2.150.20.1", "3.2.150.x", "../3.2.1.1", " 3.2.150.20"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsVersionText(bad));
  }
  int parts[4];
  EXPECT_TRUE(SplitVersion("3.2.150.20", parts));
  EXPECT_EQ(parts[2], 150);
  EXPECT_FALSE(SplitVersion("3-2-150-20", parts));
  EXPECT_EQ(parts[0], 3);
  EXPECT_EQ(parts[1], 0);
}

}  // namespace
}  // namespace updater
