// Registration of "Orvane.MainDll.Obj" and the listener methods through which every
// server result reaches the scripts.
#include "app/main_object/LuaMainDll.h"

#include <string>

#include "app/main_object/MainDll.h"
#include "uiengine/lua_values.h"

namespace {

void* GetMainDll(void*) { return MainDll::GetInstance(); }

// main:AttachResultListener(name, function) -> listener number
int AttachResultListener(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr || !lua_isfunction(L, 3)) return 0;
  const std::string name = TextArg(L, 2);
  lua_pushvalue(L, 3);  // the function itself, whatever else the call passed
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  const int id = main->AttachListener(L, reference, LuaMainDll::LuaListener, name);
  lua_pushnumber(L, id);
  return 1;
}

// main:RemoveListener(name, number)
int RemoveListener(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main == nullptr) return 0;
  const std::string name = TextArg(L, 2);
  main->RemoveListener(name, IntFromScript(lua_tonumber(L, 3)), L);
  return 0;
}

// main:RemoveAllListener()
int RemoveAllListener(lua_State* L) {
  if (MainDll* main = LuaMainDll::Self(L)) main->RemoveAllListener();
  return 0;
}

// main:DeleteSelf(): the main object goes once this call and any send under way returned.
int DeleteSelf(lua_State* L) {
  MainDll* main = LuaMainDll::Self(L);
  if (main != nullptr && main == MainDll::GetInstance()) MainDll::DeleteInstance();
  return 0;
}

}  // namespace

const LRT_MethodEntry kMainDllListenerMethods[] = {
    {"DeleteSelf", DeleteSelf, nullptr},
    {"AttachResultListener", AttachResultListener, nullptr},
    {"RemoveListener", RemoveListener, nullptr},
    {"RemoveAllListener", RemoveAllListener, nullptr},
    {nullptr, nullptr, nullptr},
};

MainDll* LuaMainDll::Self(lua_State* L) { return static_cast<MainDll*>(uiengine::ObjectAt(L, 1, kMainDllClassName)); }

void RegisterMainDllObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetMainDll, nullptr, kMainDllObjName, kMainDllClassName, kMainDllListenerMethods, nullptr});
  LRT_RegisterClass(env, kMainDllClassName, kMainDllRecordMethods, nullptr, 0);
  RegisterMainDllFamilies(env);
  LRT_RegisterClass(env, kMainDllClassName, kMainDllLoginMethods, nullptr, 0);
}
