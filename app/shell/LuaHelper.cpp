// The helper object and its method PraseDataObject (the scripts call it by that name).
#include "app/shell/LuaHelper.h"

#include "talk_base/base/text_conversion.h"
#include "uiengine/DroppedFiles.h"

namespace {

// An empty type: its one static instance only gives the registered object an address, and
// PraseDataObject never reads it.
struct LuaHelper {};

void* GetHelper(void*) {
  static LuaHelper helper;
  return &helper;
}

// helper:PraseDataObject(dropData) -> true, {name, ...} | false, nil
int PraseDataObject(lua_State* L) {
  // Any self other than the helper object yields no results at all, not even false.
  if (uiengine::ObjectAt(L, 1, kHelperClassName) == nullptr) return 0;
  std::vector<std::string> utf8;
  bool any = false;
  {
    std::vector<std::u16string> names;
    ReadDroppedFileNames(L, 2, &names);
    for (const std::u16string& name : names) {
      if (!name.empty()) utf8.push_back(talk_base::Utf16ToUtf8(name));  // an empty name leaves no gap
    }
    // Counts the raw names, so a drop whose names were all empty still answers true, with an empty
    // table.
    any = !names.empty();
  }
  if (!any) {
    lua_pushboolean(L, 0);
    lua_pushnil(L);
    return 2;
  }
  lua_pushboolean(L, 1);
  lua_createtable(L, static_cast<int>(utf8.size()), 0);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    lua_pushlstring(L, utf8[i].data(), utf8[i].size());
    // Lua's 1-based array part: names in drop order, empty ones skipped, so the indices have no
    // holes.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 2;
}

const LRT_MethodEntry kHelperMethods[] = {
    {"PraseDataObject", PraseDataObject, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void ReadDroppedFileNames(lua_State* L, int index, std::vector<std::u16string>* names) {
  const uiengine::DroppedFiles* files = uiengine::ToDroppedFiles(L, index);
  // A value that is not drop data leaves names exactly as the caller passed it.
  if (files == nullptr) return;
  names->insert(names->end(), files->names().begin(), files->names().end());
}

void RegisterHelperObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetHelper, nullptr, kHelperObjName, kHelperClassName, kHelperMethods, nullptr});
}
