// "Orvane.OvJson.Obj": TransOneArrayJson, TransJsonToTable, TransTableToJson.
#include "lua/LuaOvJson.h"

#include <string_view>
#include <vector>

#include "lua/chat_registrations.h"
#include "talk_base/base/json_module.h"
#include "talk_base/base/logging.h"

namespace lua {

namespace {

struct JsonObject {};

void* GetJson(void*) {
  static JsonObject json;
  return &json;
}

// JSON to Lua: the module's walk of the document builds the tables on the stack. Each open
// container's table is on the stack, an object's pending member name above it.
struct TableBuilder {
  lua_State* L;
  int base;                      // the stack top before the walk
  std::vector<int> next_index;   // per open container: an array's last index, -1 for an object
  bool done = false;             // the root's table is pushed

  // A finished value on top goes into the container below it (an object: under the name
  // below the value).
  int Store() {
    if (next_index.empty()) {
      done = true;
      return 1;
    }
    if (next_index.back() >= 0) {
      lua_rawseti(L, -2, ++next_index.back());
    } else {
      lua_rawset(L, -3);
    }
    return 1;
  }
  int Begin(bool array) {
    // A root that is no container gives an empty table, and nothing follows it.
    if (done || static_cast<int>(next_index.size()) > kMaxJsonDepth || !lua_checkstack(L, 4)) return 0;
    try {  // called from inside the module: nothing may be thrown back into it
      next_index.push_back(array ? 0 : -1);
    } catch (...) {
      return 0;
    }
    lua_newtable(L);
    return 1;
  }
  int Scalar() {
    if (!next_index.empty()) return Store();
    lua_pop(L, 1);  // a scalar root
    lua_newtable(L);
    done = true;
    return 1;
  }

  static TableBuilder& Of(void* context) { return *static_cast<TableBuilder*>(context); }
  static int OnBeginObject(void* c) { return Of(c).Begin(false); }
  static int OnBeginArray(void* c) { return Of(c).Begin(true); }
  static int OnEnd(void* c) {
    TableBuilder& b = Of(c);
    if (b.next_index.empty()) return 0;
    b.next_index.pop_back();
    return b.Store();
  }
  static int OnName(void* c, const char* text, std::size_t size) {
    lua_pushlstring(Of(c).L, text, size);
    return 1;
  }
  static int OnText(void* c, const char* text, std::size_t size) {
    lua_pushlstring(Of(c).L, text, size);
    return Of(c).Scalar();
  }
  static int OnNumber(void* c, double value) {
    lua_pushnumber(Of(c).L, value);
    return Of(c).Scalar();
  }
  static int OnBoolean(void* c, int value) {
    lua_pushboolean(Of(c).L, value);
    return Of(c).Scalar();
  }
  static int OnNull(void* c) {
    TableBuilder& b = Of(c);
    if (!b.next_index.empty() && b.next_index.back() < 0) {
      lua_pop(b.L, 1);  // null leaves the key absent
      return 1;
    }
    lua_pushnil(b.L);
    return b.Scalar();
  }
};

// The table at index as JSON: an array when every key is a number (in traversal order,
// the key values unused), else an object, number keys becoming member names. False past
// the depth limit. Without a writer the table is only walked: a table that is dropped
// still counts against the limit.
bool WriteTable(lua_State* L, int index, int depth, talk_base::JsonWriter* out) {
  if (depth > kMaxJsonDepth || !lua_checkstack(L, 6)) return false;
  index = index < 0 ? lua_gettop(L) + index + 1 : index;
  bool all_numbers = true;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_type(L, -2) != LUA_TNUMBER) all_numbers = false;
    lua_pop(L, 1);
  }
  if (out != nullptr) all_numbers ? out->BeginArray() : out->BeginObject();
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {  // key at -2, value at -1
    const int key_type = lua_type(L, -2);
    const bool placed = key_type == LUA_TNUMBER && all_numbers;
    const bool named = !placed && (key_type == LUA_TNUMBER || key_type == LUA_TSTRING);
    const int value_type = lua_type(L, -1);
    const bool scalar = value_type == LUA_TBOOLEAN || value_type == LUA_TNUMBER || value_type == LUA_TSTRING ||
                        value_type == LUA_TNIL;
    talk_base::JsonWriter* into = placed || named ? out : nullptr;
    if (into != nullptr && named && (scalar || value_type == LUA_TTABLE)) {
      lua_pushvalue(L, -2);  // a copy: tolstring on the key itself would confuse lua_next
      std::size_t len = 0;
      const char* name = lua_tolstring(L, -1, &len);
      into->Name(std::string_view(name, len));
      lua_pop(L, 1);
    }
    if (value_type == LUA_TTABLE) {
      if (!WriteTable(L, -1, depth + 1, into)) {
        lua_pop(L, 2);
        return false;
      }
    } else if (into != nullptr && scalar) {
      switch (value_type) {
        case LUA_TBOOLEAN: into->Boolean(lua_toboolean(L, -1) != 0); break;
        case LUA_TNUMBER: into->Number(lua_tonumber(L, -1)); break;
        case LUA_TSTRING: {
          std::size_t len = 0;
          const char* text = lua_tolstring(L, -1, &len);
          into->Text(std::string_view(text, len));
          break;
        }
        default: into->Null(); break;
      }
    }
    lua_pop(L, 1);
  }
  if (out != nullptr) out->End();
  return true;
}

int TransOneArrayJson(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kJsonClassName) == nullptr) return 0;
  std::size_t len = 0;
  const char* text = lua_tolstring(L, 2, &len);
  if (text == nullptr) return 0;
  static const std::vector<const char*> kKeys = {"title", "content", "url", "applyId", "openType"};
  const std::optional<std::vector<std::string>> values =
      talk_base::JsonMemberTexts(std::string_view(text, len), kMaxJsonDepth, kKeys);
  if (!values) return 0;
  lua_createtable(L, 0, 5);
  for (std::size_t i = 0; i < values->size(); ++i) {
    lua_pushlstring(L, (*values)[i].data(), (*values)[i].size());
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
  const talk_base::JsonModuleCalls& json = talk_base::JsonModule();
  if (!json.loaded || text.empty()) return false;
  TableBuilder builder{L, lua_gettop(L), {}};
  const OvJsonSink sink{&builder,
                        TableBuilder::OnBeginObject,
                        TableBuilder::OnBeginArray,
                        TableBuilder::OnEnd,
                        TableBuilder::OnName,
                        TableBuilder::OnText,
                        TableBuilder::OnNumber,
                        TableBuilder::OnBoolean,
                        TableBuilder::OnNull};
  // Pushing raises nothing but out-of-memory.
  if (json.walk(text.data(), text.size(), kMaxJsonDepth, &sink) == 0 || !builder.done) {
    lua_settop(L, builder.base);
    return false;
  }
  return true;
}

std::optional<std::string> TableToJson(lua_State* L, int index) {
  if (!talk_base::JsonModule().loaded) return std::nullopt;  // said once, by the loader
  talk_base::JsonWriter writer;
  if (lua_type(L, index) == LUA_TTABLE && !WriteTable(L, index, 0, &writer)) {
    LOG(LS_WARNING) << "TransTableToJson: the table nests deeper than " << kMaxJsonDepth << " (or holds itself)";
    return std::nullopt;
  }
  return writer.Finish();
}

}  // namespace lua

void RegisterJsonObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {lua::GetJson, nullptr, lua::kJsonObjName, lua::kJsonClassName, lua::kJsonMethods,
                              nullptr});
}
