/*
 * Exercises the settings file reader and writer directly. Reading goes LoadFile, select the root,
 * enter it, select a section, select a key, and each step returns 1 on success and 0 otherwise.
 * The key's values then come from GetKeyValue or GetKeyValues, while SetKeyValue and RemoveKey
 * rewrite the loaded file on disk. Building a document uses AppendElement, EnterElement and
 * LeaveElement, then SaveText. The tests cover exact-name matching, positional writes and
 * removals, markup characters in values, the file size limit and a save that cannot be written.
 */
#include "app/settings/Markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using test_support::TempDir;

constexpr const char* kFile =
    "<OVCONFIG>\n<UPDATE>\n<version>2.6</version>\n</UPDATE>\n"
    "<AUTOMSG>\n  <PromptMsg>a</PromptMsg>\n  <UseAutoReply>0</UseAutoReply>\n  <PromptMsg></PromptMsg>\n"
    "  <PromptMsg>c</PromptMsg>\n</AUTOMSG>\n</OVCONFIG>\n";

// Loads the file and selects section and key the way the settings object does.
bool Select(Markup* doc, const std::string& path, const char* section, const char* key) {
  // The null section selects the document's root so that EnterElement can move into it; the &&
  // chain stops at the first step that fails and skips the rest.
  return doc->LoadFile(path) == 1 && doc->SelectSection(nullptr) == 1 && doc->EnterElement() == 1 &&
         doc->SelectSection(section) == 1 && doc->SelectKey(key) == 1;
}

std::string ValueOf(const std::string& path, const char* section, const char* key) {
  Markup doc;
  // The marker tells a failed selection apart from an empty value.
  std::string value = "<unread>";
  if (Select(&doc, path, section, key)) doc.GetKeyValue(&value);
  return value;
}

std::vector<std::string> ValuesOf(const std::string& path, const char* section, const char* key) {
  Markup doc;
  std::vector<std::string> values;
  if (Select(&doc, path, section, key)) doc.GetKeyValues(&values);
  return values;
}

TEST(Markup, ReadsByExactNamesAndSkipsEmptyElementsInTheList) {
  TempDir dir;
  const std::string path = dir.WriteFile("settings.xml", kFile);
  EXPECT_EQ(ValueOf(path, "UPDATE", "version"), "2.6");
  EXPECT_EQ(ValueOf(path, "update", "version"), "<unread>") << "names compare with case";
  // The empty PromptMsg element is dropped from the list, and the UseAutoReply element between
  // them is not counted.
  EXPECT_EQ(ValuesOf(path, "AUTOMSG", "PromptMsg"), (std::vector<std::string>{"a", "c"}));
  Markup missing;
  EXPECT_EQ(missing.LoadFile(dir.Join("none.xml")), 0);
  // Once loading has failed, later calls on the same object also report 0.
  EXPECT_EQ(missing.SelectSection("UPDATE"), 0);
  EXPECT_EQ(missing.SetKeyValue("x", 1), 0);
}

TEST(Markup, SetKeyValueMakesTheMissingElementsAtTheSectionsEnd) {
  TempDir dir;
  const std::string path = dir.WriteFile("settings.xml", "<R><S><P>1</P><U>u</U></S></R>");
  Markup doc;
  ASSERT_TRUE(Select(&doc, path, "S", "P"));
  // Position 3 with a single P: the missing second P is made empty and the third follows it, both
  // placed after U at the end of the section, as the expected text shows; the file is saved on the
  // spot, with a trailing newline.
  ASSERT_EQ(doc.SetKeyValue("3", 3), 1);
  EXPECT_EQ(TempDir::ReadFile(path), "<R><S><P>1</P><U>u</U><P/><P>3</P></S></R>\n");
  ASSERT_TRUE(Select(&doc, path, "S", "P"));
  ASSERT_EQ(doc.SetKeyValue("4", 0), 1) << "0 appends";
  // The empty P made for position 2 is skipped, leaving 1, 3 and the appended 4.
  EXPECT_EQ(ValuesOf(path, "S", "P"), (std::vector<std::string>{"1", "3", "4"}));
}

TEST(Markup, RemoveKeyCountsOnlyElementsOfTheKeysName) {
  TempDir dir;
  const std::string path = dir.WriteFile("settings.xml", "<R>\n<S>\n  <P>1</P>\n  <U>u</U>\n  <P>2</P>\n</S>\n</R>");
  Markup doc;
  ASSERT_TRUE(Select(&doc, path, "S", "P"));
  // Positions start at 1, so 0 removes nothing.
  EXPECT_EQ(doc.RemoveKey(0), 0);
  // Position 2 is the second P; U between them is not counted, so the file keeps 1 and U.
  ASSERT_EQ(doc.RemoveKey(2), 1);
  EXPECT_EQ(ValuesOf(path, "S", "P"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(ValueOf(path, "S", "U"), "u");
}

TEST(Markup, TheWriterNestsClosesAndSavesOneElementPerLine) {
  TempDir dir;
  Markup out;
  // Each AppendElement adds a sibling at the current level, and EnterElement steps into the last
  // one added. LeaveElement returns to S's level, so T becomes S's sibling under R, and SaveText
  // closes whatever is still open, here T and R.
  out.AppendElement("R", "");
  out.EnterElement();
  out.AppendElement("S", "");
  out.EnterElement();
  out.AppendElement("k1", "1");
  out.AppendElement("k2", "x");
  out.LeaveElement();
  out.AppendElement("T", "");
  out.EnterElement();
  out.AppendElement("k3", "2");
  ASSERT_EQ(out.SaveText(dir.Join("out.xml")), 1);
  EXPECT_EQ(TempDir::ReadFile(dir.Join("out.xml")),
            "<R>\n<S>\n<k1>1</k1>\n<k2>x</k2>\n</S>\n<T>\n<k3>2</k3>\n</T>\n</R>\n\n");
  EXPECT_EQ(ValueOf(dir.Join("out.xml"), "S", "k2"), "x");
  EXPECT_EQ(ValueOf(dir.Join("out.xml"), "T", "k3"), "2");
}

TEST(Markup, ValuesWithMarkupCharactersSurviveBothWriters) {
  TempDir dir;
  const std::string value = "a<b>&c \"d\" </k>";
  Markup out;
  out.AppendElement("R", "");
  out.EnterElement();
  out.AppendElement("S", "");
  out.EnterElement();
  out.AppendElement("k", value);
  ASSERT_EQ(out.SaveText(dir.Join("w.xml")), 1);
  EXPECT_EQ(ValueOf(dir.Join("w.xml"), "S", "k"), value);

  Markup edit;
  ASSERT_TRUE(Select(&edit, dir.Join("w.xml"), "S", "k"));
  // A literal &amp; in the value is kept as written rather than decoded on the way back.
  ASSERT_EQ(edit.SetKeyValue(value + "&amp;", 1), 1);
  EXPECT_EQ(ValueOf(dir.Join("w.xml"), "S", "k"), value + "&amp;");
}

TEST(Markup, LargeFilesAreReadWholeAndOversizedOnesRefusedUntouched) {
  TempDir dir;
  std::string body = "<R><S>";
  // Prompts are added until the text passes 20 KiB, so the last element sits far past any small
  // first read.
  for (int i = 0; body.size() < 20 * 1024; ++i) body += "<P>prompt number " + std::to_string(i) + "</P>\n";
  body += "<last>end</last></S></R>";
  const std::string path = dir.WriteFile("big.xml", body);
  EXPECT_EQ(ValueOf(path, "S", "last"), "end");
  Markup doc;
  ASSERT_TRUE(Select(&doc, path, "S", "last"));
  ASSERT_EQ(doc.SetKeyValue("changed", 1), 1);
  EXPECT_EQ(ValueOf(path, "S", "last"), "changed");
  EXPECT_GT(ValuesOf(path, "S", "P").size(), 500u);

  // The file is kMaxSettingsFileBytes of spaces plus the seven bytes of <R> and </R>, just over
  // the limit; the size check after loading shows the file was left as written.
  const std::string huge = dir.WriteFile("huge.xml", "<R>" + std::string(kMaxSettingsFileBytes, ' ') + "</R>");
  Markup refused;
  EXPECT_EQ(refused.LoadFile(huge), 0);
  EXPECT_EQ(TempDir::ReadFile(huge).size(), kMaxSettingsFileBytes + 7);
}

TEST(Markup, AFailedSaveKeepsTheOldFileAndReportsIt) {
  TempDir dir;
  const std::string path = dir.WriteFile("sub/settings.xml", "<R><S><k>old</k></S></R>");
  Markup doc;
  ASSERT_TRUE(Select(&doc, path, "S", "k"));
  // The folder goes away after the load: nothing can be written where the file was.
  ASSERT_EQ(std::rename(dir.Join("sub").c_str(), dir.Join("moved").c_str()), 0);
  // Both writes report 0 because the folder is gone; once it is restored, the value read back is
  // still the old one.
  EXPECT_EQ(doc.SetKeyValue("new", 1), 0);
  EXPECT_EQ(doc.RemoveKey(1), 0);
  ASSERT_EQ(std::rename(dir.Join("moved").c_str(), dir.Join("sub").c_str()), 0);
  EXPECT_EQ(ValueOf(path, "S", "k"), "old");
}

}  // namespace
