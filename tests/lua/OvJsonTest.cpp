// "Orvane.OvJson.Obj": JSON text to tables and back, and the inputs it must survive.
#include <gtest/gtest.h>

#include <string>

#include "lua/chat_registrations.h"
#include "talk_base/http/json_text.h"
#include "tests/support/LuaHost.h"

namespace {

class JsonHost {
 public:
  JsonHost() {
    RegisterJsonObj(host.env());
    EXPECT_TRUE(host.Run("json = GetGlobalObject('Orvane.OvJson.Obj')"));
  }
  test_support::LuaHost host;
};

TEST(OvJson, TablesToJsonText) {
  JsonHost j;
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
  JsonHost j;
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
  // Reals as the JSON writer writes them, so a script reads a number the same in both.
  ASSERT_TRUE(j.host.Run(R"(reals = json:TransOneArrayJson('{"title": 0.1, "content": 3.0}'))"));
  EXPECT_EQ(j.host.String("reals.title"), "0.10000000000000001");
  EXPECT_EQ(j.host.String("reals.content"), "3.0");
  EXPECT_EQ(j.host.Number("select('#', json:TransOneArrayJson('[1]'))"), 0);
  EXPECT_EQ(j.host.Number("select('#', json:TransOneArrayJson('x'))"), 0);
}

TEST(OvJson, RoundTripsKeepValues) {
  JsonHost j;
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
  JsonHost j;
  ASSERT_TRUE(j.host.Run("cyclic = {} cyclic.self = cyclic; cyclic[1] = cyclic"));
  EXPECT_EQ(j.host.Number("select('#', json:TransTableToJson(cyclic))"), 0);
  ASSERT_TRUE(j.host.Run("deep_text = string.rep('[', 100000) .. string.rep(']', 100000)"));
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable(deep_text))"), 0);
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable('\"\\ud800\"'))"), 1);  // a lone surrogate
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable('{\"a\":1e999}'))"), 0);  // out of range: refused
  EXPECT_TRUE(j.host.errors().empty());
}

// What a script writes it can read back, down to the depth limit, and past it neither way
// gives anything: depth counts the values one inside the other, the root being 1.
TEST(OvJson, BothWaysStopAtTheSameDepth) {
  JsonHost j;
  ASSERT_TRUE(j.host.Run(R"(
    function nest(depth)
      local root = {} local t = root
      for i = 2, depth - 1 do t.a = {} t = t.a end
      t.a = 1
      return root
    end
    function bottom(t, depth)
      for i = 2, depth - 1 do t = t.a end
      return t.a
    end
    function nested_text(depth) return string.rep('{"a":', depth - 1) .. '1' .. string.rep('}', depth - 1) end)"));
  const std::string limit = std::to_string(talk_base::kMaxJsonDepth);
  EXPECT_EQ(j.host.String("json:TransTableToJson(nest(" + limit + "))"), j.host.String("nested_text(" + limit + ")"));
  EXPECT_EQ(j.host.Number("bottom(json:TransJsonToTable(nested_text(" + limit + ")), " + limit + ")"), 1);
  EXPECT_EQ(j.host.Number("select('#', json:TransTableToJson(nest(" + limit + " + 1)))"), 0);
  EXPECT_EQ(j.host.Number("select('#', json:TransJsonToTable(nested_text(" + limit + " + 1)))"), 0);
  EXPECT_TRUE(j.host.errors().empty());
}

}  // namespace
