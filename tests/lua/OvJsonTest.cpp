// "Orvane.OvJson.Obj": JSON text to tables and back, and the inputs it must survive.
#include <gtest/gtest.h>

#include "lua/chat_registrations.h"
#include "tests/support/LuaHost.h"

namespace {

class Json {
 public:
  Json() {
    RegisterJsonObj(host.env());
    EXPECT_TRUE(host.Run("json = GetGlobalObject('Orvane.OvJson.Obj')"));
  }
  test_support::LuaHost host;
};

TEST(OvJson, TablesToJsonText) {
  Json j;
  struct Case { const char* table; const char* want; };
  const Case cases[] = {
      {"{1.9, -2.7}", "[1,-2]"},
      {"{}", "null"},
      {"{{1, 2}, {3}}", "[[1,2],[3]]"},
      {"{a = 'x'}", R"({"a":"x"})"},
      {"{a = false}", R"({"a":false})"},
      {"{a = {b = {true}}}", R"({"a":{"b":[true]}})"},
      {"{big = 4294967296, neg = -3000000000}", R"({"big":4294967296,"neg":-3000000000})"},
      {"{id = 9007199254740993}", R"({"id":9007199254740992})"},  // as the double holds it
      {"{f = print, s = 'kept'}", R"({"s":"kept"})"},
      {"{'汉字'}", R"(["汉字"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(j.host.String(std::string("json:TransTableToJson(") + c.table + ")"), c.want);
  }
  EXPECT_EQ(j.host.String("json:TransTableToJson('not a table')"), "null");
  // Number keys 5 and 1: two elements in traversal order, whatever the keys.
  EXPECT_EQ(j.host.Number("#json:TransJsonToTable('{\"a\":' .. json:TransTableToJson({[5] = 'x', [1] = 'y'}) .. '}').a"), 2);
  // Mixed keys: an object, the number key by its text.
  EXPECT_EQ(j.host.String("json:TransTableToJson({'first', name = 'n'})"), R"({"1":"first","name":"n"})");
}

TEST(OvJson, JsonTextToTables) {
  Json j;
  ASSERT_TRUE(j.host.Run(R"(t = json:TransJsonToTable('{"n": 3, "gone": null, "list": [true, "s"], "obj": {"r": 2.5}}'))"));
  EXPECT_EQ(j.host.Number("t.n"), 3);
  EXPECT_TRUE(j.host.Bool("t.gone == nil"));
  EXPECT_TRUE(j.host.Bool("t.list[1] == true and t.list[2] == 's' and #t.list == 2"));
  EXPECT_EQ(j.host.Number("t.obj.r"), 2.5);
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable('{not json'))"), 0);  // nothing, not nil
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable(nil))"), 0);
  EXPECT_TRUE(j.host.Bool("next(json:TransJsonToTable('42')) == nil"));  // a scalar root: empty table
  EXPECT_EQ(j.host.Number("json:TransJsonToTable('[1, [2]]')[2][1]"), 2);

  ASSERT_TRUE(j.host.Run(R"(one = json:TransOneArrayJson('{"title": "t", "url": 5, "applyId": [1], "openType": true}'))"));
  EXPECT_EQ(j.host.String("one.title"), "t");
  EXPECT_EQ(j.host.String("one.content"), "");
  EXPECT_EQ(j.host.String("one.url"), "5");
  EXPECT_EQ(j.host.String("one.applyId"), "");
  EXPECT_EQ(j.host.String("one.openType"), "true");
  EXPECT_EQ(j.host.Number("select('#', json:TransOneArrayJson('[1]'))"), 0);
  EXPECT_EQ(j.host.Number("select('#', json:TransOneArrayJson('x'))"), 0);
}

TEST(OvJson, RoundTripsKeepValues) {
  Json j;
  const char* texts[] = {R"({"a":[1,2,{"b":"c"}],"d":true,"e":-7})", R"([["x"],{"k":0.5}])", R"({"u":"ü € 汉"})"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string lua_text = std::string("json:TransTableToJson(json:TransJsonToTable([=[") + text + "]=]))";
    const std::string once = j.host.String(lua_text);
    EXPECT_EQ(j.host.String("json:TransTableToJson(json:TransJsonToTable([=[" + once + "]=]))"), once);
    EXPECT_FALSE(once.empty());
  }
}

TEST(OvJson, CyclicDeepAndHostileInputsGiveNothing) {
  Json j;
  ASSERT_TRUE(j.host.Run("cyclic = {} cyclic.self = cyclic; cyclic[1] = cyclic"));
  EXPECT_EQ(j.host.Number("select('#', json:TransTableToJson(cyclic))"), 0);
  ASSERT_TRUE(j.host.Run("deep = {} local t = deep for i = 1, 1000 do t[1] = {} t = t[1] end"));
  EXPECT_EQ(j.host.Number("select('#', json:TransTableToJson(deep))"), 0);
  ASSERT_TRUE(j.host.Run("deep_text = string.rep('[', 100000) .. string.rep(']', 100000)"));
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable(deep_text))"), 0);
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable('\"\\ud800\"'))"), 1);  // a lone surrogate
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable('{\"a\":1e999}'))"), 0);  // out of range: refused
  EXPECT_TRUE(j.host.errors().empty());
}

}  // namespace
