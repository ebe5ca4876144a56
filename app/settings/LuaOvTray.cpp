// The tray's Lua class and factory.
#include "app/settings/LuaOvTray.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug_output.h"
#include "uiengine/lua_values.h"

namespace {

// Holds every tray the factory made. Lua only ever gets raw pointers, so ownership stays here
// until Destroy or the test reset frees an object.
struct TrayObjects {
  std::vector<std::unique_ptr<OvTray>> made;  // every object not destroyed yet
  // Set by CreateIns and cleared when that tray is destroyed; GetIns and LuaListener hand out this
  // one.
  OvTray* current = nullptr;                  // one of made, or null
  // Supplies the window passed to OvTray::Create; while it is unset, kNoWindow is passed instead.
  std::function<platform::WindowId()> window_source;
};

TrayObjects& Objects() {
  static auto* objects = new TrayObjects;  // never destroyed: scripts may hold handles to the end
  return *objects;
}

// Returns null when argument 1 is not an object of the tray class, which makes each tray method
// return nothing.
OvTray* TrayAt(lua_State* L) { return static_cast<OvTray*>(uiengine::ObjectAt(L, 1, kTrayClassName)); }

// tray:Create() -> true
int Create(lua_State* L) {
  OvTray* tray = TrayAt(L);
  if (tray == nullptr) return 0;
  const platform::WindowId window = Objects().window_source ? Objects().window_source() : platform::kNoWindow;
  tray->Create(window);
  lua_pushboolean(L, 1);
  return 1;
}

// tray:Destroy() -> removed; the object is freed
int Destroy(lua_State* L) {
  OvTray* tray = TrayAt(L);
  if (tray == nullptr) return 0;
  const int removed = tray->Destroy();
  platform::DebugOutput("start crash resource...\n");
  // The script's handle is dropped and current is cleared before the erase frees the object, so
  // neither GetIns nor LuaListener can reach the freed tray afterwards.
  uiengine::ForgetObject(L, tray);
  TrayObjects& objects = Objects();
  if (objects.current == tray) objects.current = nullptr;
  std::erase_if(objects.made, [tray](const std::unique_ptr<OvTray>& made) { return made.get() == tray; });
  lua_pushboolean(L, removed != 0 ? 1 : 0);
  return 1;
}

// tray:SetIcon(handle | path) -> modified
int SetIcon(lua_State* L) {
  OvTray* tray = TrayAt(L);
  if (tray == nullptr) return 0;
  int modified = 0;
  // A light userdata is taken as an icon handle and a string as a file path. Any other argument
  // leaves modified at 0 and returns false.
  if (lua_islightuserdata(L, 2)) {
    const auto icon = platform::IconId{reinterpret_cast<std::uintptr_t>(lua_touserdata(L, 2))};
    modified = tray->SetIconHandle(icon);
  } else if (lua_type(L, 2) == LUA_TSTRING) {
    const std::string path = TextArg(L, 2);
    modified = tray->SetIconFile(path);
  }
  lua_pushboolean(L, modified != 0 ? 1 : 0);
  return 1;
}

// tray:SetTrayTip(text) -> modified
int SetTrayTip(lua_State* L) {
  OvTray* tray = TrayAt(L);
  if (tray == nullptr) return 0;
  const std::string text = TextArg(L, 2);
  const int modified = tray->SetTip(text);
  lua_pushboolean(L, modified != 0 ? 1 : 0);
  return 1;
}

// tray:AttachListener(name, function) -> nothing, or -1, -1, -1 without a function
int AttachListener(lua_State* L) {
  OvTray* tray = TrayAt(L);
  if (tray == nullptr) return 0;
  if (!lua_isfunction(L, 3)) {
    for (int i = 0; i < 3; ++i) lua_pushinteger(L, -1);
    return 3;
  }
  const std::string name = TextArg(L, 2);
  lua_pushvalue(L, 3);
  // luaL_ref pops the copied function and keeps it in the registry; LuaListener later fetches it
  // by this reference.
  const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
  tray->AddListener(L, reference, LuaOvTray::LuaListener, name);
  platform::DebugOutput("start listen " + name + "\n");
  return 0;
}

const LRT_MethodEntry kTrayMethods[] = {
    {"AttachListener", AttachListener, nullptr},
    {"Create", Create, nullptr},
    {"Destroy", Destroy, nullptr},
    {"SetIcon", SetIcon, nullptr},
    {"SetTrayTip", SetTrayTip, nullptr},
    {nullptr, nullptr, nullptr},
};

// The factory global has no state of its own; every tray lives in Objects().
struct TrayFactory {};

void* GetTrayFactory(void*) {
  static TrayFactory factory;
  return &factory;
}

// factory:CreateIns() -> a new tray object, now the current one, with its icon added
int CreateIns(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kTrayFactoryClassName) == nullptr) return 0;
  TrayObjects& objects = Objects();
  // Earlier trays stay in made and keep working; only which one is current changes.
  objects.made.push_back(std::make_unique<OvTray>());
  OvTray* tray = objects.made.back().get();
  objects.current = tray;
  const platform::WindowId window = objects.window_source ? objects.window_source() : platform::kNoWindow;
  tray->Create(window);
  LRT_PushObject(L, kTrayClassName, tray);
  return 1;
}

// factory:GetIns() -> the current tray object, or nil
int GetIns(lua_State* L) {
  if (uiengine::ObjectAt(L, 1, kTrayFactoryClassName) == nullptr) return 0;
  OvTray* tray = CurrentTrayObject();
  if (tray == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  LRT_PushObject(L, kTrayClassName, tray);
  return 1;
}

const LRT_MethodEntry kFactoryMethods[] = {
    {"CreateIns", CreateIns, nullptr},
    {"GetIns", GetIns, nullptr},
    {nullptr, nullptr, nullptr},
};

}  // namespace

void RegisterTrayClass(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterClass(env, kTrayClassName, kTrayMethods, nullptr, 0);
  OvTray::StartTracker();
}

void RegisterTrayFactoryObj(LRT_Env* env) {
  if (env == nullptr) return;
  LRT_RegisterGlobalObj(env, {GetTrayFactory, nullptr, kTrayFactoryObjName, kTrayFactoryClassName,
                              kFactoryMethods, nullptr});
}

void SetTrayWindowSource(std::function<platform::WindowId()> source) { Objects().window_source = std::move(source); }

OvTray* CurrentTrayObject() { return Objects().current; }

// Call this only when no script still holds a tray: the objects are freed, but their script
// handles are not forgotten.
void ResetTrayObjectsForTesting() {
  TrayObjects& objects = Objects();
  objects.current = nullptr;
  objects.made.clear();
}

namespace LuaOvTray {

void LuaListener(void* context, int reference, const TrayEvent* event) {
  auto* L = static_cast<lua_State*>(context);
  if (L == nullptr || event == nullptr) return;
  // The stack top is saved and restored so the call leaves the stack as it found it, whatever
  // LRT_LuaCall leaves behind.
  const int top = lua_gettop(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  platform::DebugOutput("accept event " + event->name + "\n");
  // The object passed is the current tray, not necessarily the one the listener was attached to.
  // The function receives it, then x and y, as its three arguments.
  OvTray* tray = CurrentTrayObject();
  if (tray != nullptr) {
    LRT_PushObject(L, kTrayClassName, tray);
  } else {
    lua_pushnil(L);  // destroyed: a freed object is never handed out
  }
  lua_pushinteger(L, event->x);
  lua_pushinteger(L, event->y);
  LRT_LuaCall(L, 3, 0, u"LuaOvTray::LuaListener");
  lua_settop(L, top);
}

}  // namespace LuaOvTray
