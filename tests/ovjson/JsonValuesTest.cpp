/*
 * Checks two helpers over jsoncpp values. JsonValueToString turns a string, bool, integer or real
 * into text and returns true; for null, arrays and objects it returns false and leaves the output
 * as it was. JsonObjectMember copies a member out only when the value holds that key and is an
 * object.
 */
#include "ovjson/json_values.h"

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/value.h>

#include <string>

namespace ovjson {
namespace {

// A parse failure is reported as a test failure, but the value is still returned so the remaining
// cases run and show what went wrong.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, value)) << text;
  return value;
}

TEST(JsonValueToString, ScalarsGiveTextOthersGiveFalse) {
  const Json::Value doc = Parse(R"({"s":"1.2.3","t":true,"f":false,"i":-7,"u":4294967296,"r":2.5,
                                    "n":null,"a":[1],"o":{}})");
  struct Case {
    const char* key;
    bool ok;
    const char* text;
  };
  const Case cases[] = {{"s", true, "1.2.3"}, {"t", true, "true"},       {"f", true, "false"},
                        {"i", true, "-7"},    {"u", true, "4294967296"}, {"r", true, "2.5"},
                        {"n", false, "kept"}, {"a", false, "kept"},      {"o", false, "kept"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Seeding "kept" is how the false cases prove the helper did not write to the output at all.
    std::string text = "kept";
    EXPECT_EQ(JsonValueToString(doc[c.key], &text), c.ok);
    EXPECT_EQ(text, c.text);
  }
}

TEST(JsonObjectMember, OnlyObjectsAndNullHaveMembers) {
  const Json::Value doc = Parse(R"({"version":"2.0","list":[1,2]})");
  Json::Value member;
  ASSERT_TRUE(JsonObjectMember(doc, "version", &member));
  EXPECT_EQ(member.asString(), "2.0");
  EXPECT_FALSE(JsonObjectMember(doc, "missing", &member));
  // Neither an array nor a scalar nor a null value gives a member, even when the key reads like an
  // index.
  EXPECT_FALSE(JsonObjectMember(doc["list"], "0", &member));
  EXPECT_FALSE(JsonObjectMember(Json::Value("text"), "x", &member));
  EXPECT_FALSE(JsonObjectMember(Json::Value(), "x", &member));
}

}  // namespace
}  // namespace ovjson
