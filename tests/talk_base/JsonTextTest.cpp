#include "talk_base/http/json_text.h"

#include <gtest/gtest.h>

#include <json/value.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace talk_base {
namespace {

// depth values nested one inside the other: arrays, or objects with the member "a", around
// a 1 at the bottom.
std::string Nested(int depth, bool objects) {
  std::string text;
  for (int i = 1; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  for (int i = 1; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(ParseJson, ReadsJsonAndRefusesTheRestWithoutThrowing) {
  Json::Value root;
  std::string errors;
  ASSERT_TRUE(ParseJson("/* latest */ {\"version\":\"3.2.10.0\"} // end", &root, &errors));
  EXPECT_EQ(root["version"].asString(), "3.2.10.0");
  EXPECT_EQ(WriteJson(root), R"({"version":"3.2.10.0"})") << "comments are read past, not kept";
  // jsoncpp throws for text nested deeper than it reads: that must come back as false.
  for (const std::string& text : {std::string("not json"), std::string(100000, '['), std::string("{\"a\":")}) {
    SCOPED_TRACE(text.substr(0, 16));
    errors.clear();
    EXPECT_FALSE(ParseJson(text, &root, &errors));
    EXPECT_FALSE(errors.empty());
  }
}

TEST(ParseJson, ReadsValuesDownToTheDepthLimit) {
  for (const bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    Json::Value root;
    ASSERT_TRUE(ParseJson(Nested(kMaxJsonDepth, objects), &root));
    const Json::Value* bottom = &root;
    for (int i = 1; i < kMaxJsonDepth; ++i) bottom = objects ? &(*bottom)["a"] : &(*bottom)[0];
    EXPECT_EQ(bottom->asInt(), 1);
    EXPECT_FALSE(ParseJson(Nested(kMaxJsonDepth + 1, objects), &root));
  }
}

// A scalar's text is what the writer writes for it (strings unquoted), so a script, a
// stored notice and the update list see a number the same way.
TEST(JsonValueToString, ScalarsAsTheWriterWritesThem) {
  Json::Value doc;
  ASSERT_TRUE(ParseJson(R"({"s":"1.2.3","t":true,"f":false,"i":-7,"big":9007199254740993,
                            "u":18446744073709551615,"tenth":0.1,"three":3.0,"negzero":-0.0,
                            "huge":1e300,"half":2.5,"n":null,"a":[1],"o":{}})",
                        &doc));
  struct Case {
    const char* key;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"s", true, "1.2.3"},
      {"t", true, "true"},
      {"f", true, "false"},
      {"i", true, "-7"},
      {"big", true, "9007199254740993"},  // 2^53 + 1: an integer keeps every digit
      {"u", true, "18446744073709551615"},
      {"tenth", true, "0.10000000000000001"},
      {"three", true, "3.0"},
      {"negzero", true, "-0.0"},
      {"huge", true, "1.0000000000000001e+300"},
      {"half", true, "2.5"},
      {"n", false, "kept"},
      {"a", false, "kept"},
      {"o", false, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string text = "kept";
    EXPECT_EQ(JsonValueToString(doc[c.key], &text), c.ok);
    EXPECT_EQ(text, c.text);
  }
}

TEST(JsonValueToString, RealsReadBackToTheSameDouble) {
  for (const double d : {0.1, 1.0 / 3.0, 1.2345678901234567, 1e300, 4.9e-324, -2.5e-7, 9007199254740993.0}) {
    SCOPED_TRACE(d);
    std::string text;
    ASSERT_TRUE(JsonValueToString(Json::Value(d), &text));
    const double back = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
  }
}

TEST(WriteJson, CompactWithUtf8KeptAndReadsBack) {
  Json::Value doc;
  ASSERT_TRUE(ParseJson("{ \"b\" : [ 1, 2.5, \"\xC3\xBC \\u20ac\" ], \"a\" : null }", &doc));
  const std::string text = WriteJson(doc);
  EXPECT_EQ(text, "{\"a\":null,\"b\":[1,2.5,\"\xC3\xBC \xE2\x82\xAC\"]}");
  Json::Value again;
  ASSERT_TRUE(ParseJson(text, &again));
  EXPECT_EQ(again, doc);
}

}  // namespace
}  // namespace talk_base
