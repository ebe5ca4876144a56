/*
 * Checks how BuildConfig turns a build number, a version string and server-directory XML into
 * numbered address and port entries. Most cases read the built-in directory resource. Others build
 * a one-block directory with OneBlock to see how the element walk fills slots, cuts long values
 * and handles texts that hold no directory. LoadServerDirectoryText is checked against the
 * environment variable that names a replacement file, and EntryForScriptKey against its key
 * lookup.
 */
#include "app/shell/BuildConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/resources.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

// Returns the built-in directory text, or an empty string when the resource is not found, so
// callers assert it is non-empty before relying on it.
std::string BuiltIn() {
  const auto text = platform::FindResourceText("xmlconfig", "110");
  return text ? std::string(*text) : std::string();
}

// A directory with one block whose server elements are given as XML text.
std::string OneBlock(const std::string& servers) {
  // The servers text is spliced in as is, inside buildsettings/build/serverAddr with type 1, which
  // is the nesting the reader walks.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><buildsettings version=\"1.0\"><build>"
         "<serverAddr type=\"1\">" + servers + "</serverAddr></build></buildsettings>";
}

using test_support::ScopedEnv;

TEST(BuildConfig, BuildPicksTheBlockWithThePortsOfEachDeployment) {
  struct Case {
    int entry;
    std::uint16_t port[3];  // blocks 1, 2, 3
  };
  const Case cases[] = {
      {kMainServer, {7888, 6888, 6888}},      {kTransferServer, {7889, 6889, 6889}},
      {kGroupServer, {7871, 6871, 6871}},     {kEnterpriseServer, {7872, 6872, 6872}},
      {kDiscussServer, {7891, 6873, 6873}},   {kOfflineFileServer, {18000, 18000, 18000}},
      {kFileServer, {19000, 19000, 19000}},   {kPictureServer, {20000, 20000, 20000}},
      {kFileP2pServer, {22000, 22000, 22000}}, {kVoiceServer, {38000, 38000, 38000}},
      {kAssistServer, {19999, 19999, 19999}},
  };
  const std::string text = BuiltIn();
  ASSERT_FALSE(text.empty());
  // Index i of this array is the block its build selects: 141 takes the first, 162 the second, and
  // 0, like any other build, the third. These match the port columns of each case.
  const int builds[3] = {141, 162, 0};
  for (int block = 0; block < 3; ++block) {
    const BuildConfig config(builds[block], "3.2", text);
    SCOPED_TRACE(builds[block]);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.entry);
      EXPECT_EQ(config.Port(c.entry), c.port[block]);
      EXPECT_FALSE(config.Address(c.entry).empty());
    }
  }
  // Any build other than 141 and 162 takes the third block, whose main server sits on a
  // host of its own while voice and assistance share the second block's.
  const BuildConfig second(162, "3.2", text), third(7, "3.2", text);
  EXPECT_NE(third.Address(kMainServer), second.Address(kMainServer));
  EXPECT_EQ(third.Address(kVoiceServer), second.Address(kVoiceServer));
}

TEST(BuildConfig, BuiltInDirectoryIsCompleteAndKeepsTheUpdateAddressSlash) {
  for (int build : {141, 162, 3}) {
    SCOPED_TRACE(build);
    const BuildConfig config(build, "3.2", BuiltIn());
    // Entries are numbered from 1 up to kServerEntryCount inclusive, and every one must have an
    // address in each block.
    for (int n = 1; n <= kServerEntryCount; ++n) EXPECT_FALSE(config.Address(n).empty()) << n;
    EXPECT_EQ(config.Port(kAppCenter), 0) << "the app centre's port attribute is not read";
    EXPECT_EQ(config.Address(kUpdateAddress).back(), '/');
    // What the updater and the app center fetch is run: both come over https only.
    EXPECT_EQ(config.Address(kUpdateAddress).rfind("https://", 0), 0u);
    EXPECT_EQ(config.Address(kAppConfigAddress).rfind("https://", 0), 0u);
    EXPECT_EQ(config.UpdateQuery(), "update.php?type=getVersion");
    // Compares only the last 12 characters of the help page address.
    EXPECT_EQ(config.Address(kHelpPage).substr(config.Address(kHelpPage).size() - 12), "/cate?nid=27");
  }
}

TEST(BuildConfig, ReadsPortsAddressesAndSlotsAsTheWalkFindsThem) {
  const std::string long_host(40, 'h');
  // Six server elements in document order. The XML comment between them is passed over without
  // costing a slot.
  const BuildConfig config(141, "3.2", OneBlock(
      "<server no=\"1\" addr=\"10.0.0.1\" port=\"22000\"/>"
      "<!-- a comment between entries -->"
      "<server no=\"2\" addr=\"10.0.0.2\" port=\"\"/>"
      "<server no=\"3\" addr=\"10.0.0.3\"/>"
      "<server no=\"9\" addr=\"out.of.turn\"/>"  // stands in slot 4's place
      "<server no=\"5\" addr=\"" + long_host + "\" port=\"70000\"/>"
      "<server no=\"6\" addr=\"10.0.0.6\" port=\"18000\"/>"));
  EXPECT_EQ(config.Address(kMainServer), "10.0.0.1");
  EXPECT_EQ(config.Port(kMainServer), 22000);
  EXPECT_EQ(config.Port(kTransferServer), 0) << "empty port";
  EXPECT_EQ(config.Port(kGroupServer), 0) << "missing port";
  EXPECT_EQ(config.Address(kEnterpriseServer), "") << "an element numbered out of turn leaves its slot empty";
  EXPECT_EQ(config.Address(kAppCenter), "") << "and is not looked for again";
  EXPECT_EQ(config.Address(kDiscussServer), std::string(15, 'h')) << "cut to fit a 16-character field";
  // 70000 does not fit in 16 bits: 70000 − 65536 leaves 4464, which is the port kept.
  EXPECT_EQ(config.Port(kDiscussServer), 70000 & 0xFFFF) << "the low 16 bits";
  EXPECT_EQ(config.Address(kOfflineFileServer), "10.0.0.6");
  EXPECT_EQ(config.Address(kUpdateAddress), "") << "the list ended early";
  // 0 and 29 lie outside the entry numbers and give an empty address rather than failing.
  EXPECT_EQ(config.Address(0), "");
  EXPECT_EQ(config.Address(29), "");
}

TEST(BuildConfig, TextsThatAreNoDirectoryLeaveEveryEntryEmpty) {
  // Empty text, non-XML, a wrong root element, and roots lacking build or serverAddr: none of them
  // yields any address.
  const std::string cases[] = {
      "",
      "not xml at all",
      "<settings><build><serverAddr><server no=\"1\" addr=\"x\"/></serverAddr></build></settings>",
      "<buildsettings/>",
      "<buildsettings><build/></buildsettings>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const BuildConfig config(162, "3.2", text);
    for (int n = 1; n <= kServerEntryCount; ++n) EXPECT_EQ(config.Address(n), "");
    // Build and version are kept from the constructor even when the text gives no directory.
    EXPECT_EQ(config.build(), 162);
    EXPECT_EQ(config.version(), "3.2");
  }
  // Build 0 wants the third block; a directory with one block gives nothing.
  EXPECT_EQ(BuildConfig(0, "", OneBlock("<server no=\"1\" addr=\"a\"/>")).Address(kMainServer), "");
}

TEST(BuildConfig, TheEnvironmentNamesAnotherDirectory) {
  test_support::TempDir dir;
  // WriteFile returns the file's full path, which the environment variable then names.
  const std::string file = dir.WriteFile("servers.xml", OneBlock("<server no=\"1\" addr=\"127.0.0.9\" port=\"1234\"/>"));
  {
    // ScopedEnv sets the variable for this block only, so the final check below sees it unset
    // again.
    ScopedEnv env("ORVANE_SERVER_DIRECTORY", file);
    const BuildConfig config(141, "3.2", LoadServerDirectoryText());
    EXPECT_EQ(config.Address(kMainServer), "127.0.0.9");
    EXPECT_EQ(config.Port(kMainServer), 1234);
  }
  {
    ScopedEnv env("ORVANE_SERVER_DIRECTORY", dir.Join("missing.xml"));
    EXPECT_EQ(LoadServerDirectoryText(), "") << "never the built-in servers in its place";
  }
  // With the variable unset, the loader returns the built-in resource text.
  EXPECT_EQ(LoadServerDirectoryText(), BuiltIn());
}

TEST(BuildConfig, ScriptKeysNameTheirEntries) {
  EXPECT_EQ(BuildConfig::EntryForScriptKey("appcenter"), kAppCenter);
  EXPECT_EQ(BuildConfig::EntryForScriptKey("rankUrl"), kRankAddress);
  EXPECT_EQ(BuildConfig::EntryForScriptKey("appConfigUrl"), kAppConfigAddress);
  // A key that names no entry gives 0, a number Address answers with an empty string.
  EXPECT_EQ(BuildConfig::EntryForScriptKey("main"), 0);
}

}  // namespace
