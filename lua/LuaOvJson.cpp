// "Orvane.OvJson.Obj": TransOneArrayJson, TransJsonToTable, TransTableToJson.
#include "lua/LuaOvJson.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "lua/chat_registrations.h"
#include "talk_base/base/logging.h"
#include "talk_base/http/json_text.h"

namespace lua {

namespace {

struct JsonObject {};

void* GetJson(void*) {
  static JsonObject json;
  return &json;
}

// Values are pushed by one walk, as deep as the reader let them nest: two Lua stack slots
// a level. A full Lua stack stops it, with the stack as before.
bool PushValue(lua_State* L, const Json::Value& value);

bool PushMembers(lua_State* L, const Json::Value& value) {
  if (!lua_checkstack(L, 4)) return false;
  lua_newtable(L);
  if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      if (!PushValue(L, value[i])) {
        lua_pop(L, 1);
        return false;
      }
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return true;
  }
  if (!value.isObject()) return true;  // a scalar root gives an empty table
  for (auto it = value.begin(); it != value.end(); ++it) {
    const Json::Value& member = *it;
    if (member.isNull()) continue;  // null leaves the key absent
    const std::string name = it.name();
    lua_pushlstring(L, name.data(), name.size());
    if (!PushValue(L, member)) {
      lua_pop(L, 2);
      return false;
    }
    lua_rawset(L, -3);
  }
  return true;
}

bool PushValue(lua_State* L, const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      lua_pushlstring(L, begin != nullptr ? begin : "", static_cast<std::size_t>(end - begin));
      return true;
    }
    case Json::booleanValue: lua_pushboolean(L, value.asBool() ? 1 : 0); return true;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: lua_pushnumber(L, value.asDouble()); return true;
    case Json::arrayValue:
    case Json::objectValue: return PushMembers(L, value);
    default: lua_pushnil(L); return true;
  }
}

// A number as the windows send it: integers within 32 bits as such (truncated toward
// zero), larger ones as 64-bit integers rather than cut, the rest as reals.
Json::Value NumberValue(lua_Number n) {
  if (std::isnan(n)) return Json::Value();
  const double t = std::trunc(n);
  if (t >= -2147483648.0 && t <= 2147483647.0) return Json::Value(static_cast<Json::Int>(t));
  if (t >= -9223372036854775808.0 && t < 9223372036854775808.0) return Json::Value(static_cast<Json::Int64>(t));
  return Json::Value(n);
}

// nullopt for values the conversion skips (functions, userdata, threads).
std::optional<Json::Value> ScalarValue(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return Json::Value(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: return NumberValue(lua_tonumber(L, index));
    case LUA_TSTRING: {
      std::size_t len = 0;
      const char* text = lua_tolstring(L, index, &len);
      return Json::Value(text, text + len);
    }
    case LUA_TNIL: return Json::Value();
    default: return std::nullopt;
  }
}

// The table at index, at depth (the root is 1), as JSON: an array when every key is a
// number (in traversal order, the key values unused), else an object, number keys becoming
// member names. False when a value would nest deeper than the reader reads (a cycle does).
bool TableValue(lua_State* L, int index, int depth, Json::Value* out) {
  if (depth > talk_base::kMaxJsonDepth || !lua_checkstack(L, 6)) return false;
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  bool all_numbers = true;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) != LUA_TNUMBER) all_numbers = false;
    lua_pop(L, 1);
  }
  *out = Json::Value();
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {  // key at -2, value at -1
    const int key_type = lua_type(L, -2);
    std::optional<Json::Value> converted;
    if (lua_type(L, -1) == LUA_TTABLE) {
      Json::Value nested;
      if (!TableValue(L, -1, depth + 1, &nested)) {
        lua_pop(L, 2);
        return false;
      }
      converted = std::move(nested);
    } else if (key_type == LUA_TNUMBER || key_type == LUA_TSTRING) {
      converted = ScalarValue(L, -1);
      if (converted && depth == talk_base::kMaxJsonDepth) {  // it would sit one level too deep
        lua_pop(L, 2);
        return false;
      }
    }
    if (converted && key_type == LUA_TNUMBER && all_numbers) {
      out->append(std::move(*converted));
    } else if (converted && (key_type == LUA_TNUMBER || key_type == LUA_TSTRING)) {
      lua_pushvalue(L, -2);  // a copy: tolstring on the key itself would confuse lua_next
      std::size_t len = 0;
      const char* name = lua_tolstring(L, -1, &len);
      (*out)[std::string(name, len)] = std::move(*converted);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  return true;
}

std::string MemberText(const Json::Value& root, const char* name) {
  std::string text;  // stays empty for missing, null, arrays and objects
  talk_base::JsonValueToString(root[name], &text);
  return text;
}

int TransOneArrayJson(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kJsonClassName) == nullptr) return 0;
  std::size_t len = 0;
  const char* text = lua_tolstring(L, 2, &len);
  if (text == nullptr) return 0;
  static constexpr const char* kKeys[] = {"title", "content", "url", "applyId", "openType"};
  std::vector<std::string> values;
  {
    Json::Value root;
    if (!talk_base::ParseJson(std::string_view(text, len), &root) || !root.isObject()) return 0;
    for (const char* key : kKeys) values.push_back(MemberText(root, key));
  }
  lua_createtable(L, 0, 5);
  for (std::size_t i = 0; i < values.size(); ++i) {
    lua_pushlstring(L, values[i].data(), values[i].size());
    lua_setfield(L, -2, kKeys[i]);
  }
  return 1;
}

int TransJsonToTable(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kJsonClassName) == nullptr) return 0;
  std::size_t len = 0;
  const char* text = lua_tolstring(L, 2, &len);
  if (text == nullptr) return 0;
  return PushJsonAsTable(L, std::string(text, len)) ? 1 : 0;
}

int TransTableToJson(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kJsonClassName) == nullptr) return 0;
  const std::optional<std::string> text = TableToJson(L, 2);
  if (!text) return 0;
  lua_pushlstring(L, text->data(), text->size());
  return 1;
}

const LRT_MethodEntry kJsonMethods[] = {
    {"TransJsonToTable", TransJsonToTable, nullptr},
    {"TransOneArrayJson", TransOneArrayJson, nullptr},
    {"TransTableToJson", TransTableToJson, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

bool PushJsonAsTable(lua_State* L, const std::string& text) {
  Json::Value root;
  if (!talk_base::ParseJson(text, &root)) return false;
  // Pushing raises nothing but out-of-memory; Json values hold no Lua state.
  return PushMembers(L, root);
}

std::optional<std::string> TableToJson(lua_State* L, int index) {
  Json::Value value;
  if (lua_type(L, index) == LUA_TTABLE && !TableValue(L, index, 1, &value)) {
    LOG(LS_WARNING) << "TransTableToJson: the table nests deeper than " << talk_base::kMaxJsonDepth
                    << " (or holds itself)";
    return std::nullopt;
  }
  return talk_base::WriteJson(value);
}

}  // namespace lua

void RegisterJsonObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {lua::GetJson, nullptr, lua::kJsonObjName, lua::kJsonClassName, lua::kJsonMethods,
                              nullptr});
}
