// The engine's start and end calls, and the package loader.
#include "uiengine/ui_engine.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "talk_base/base/logging.h"
#include "talk_base/base/text_conversion.h"
#include "uiengine/EngineState.h"

namespace {

// A package is one folder below a search path: no separators, no parent or current folder.
bool IsPackageName(const std::string& name) {
  // Rejecting "." and ".." keeps root + "/" + name from naming the search folder itself or its
  // parent; "skin" passes, while "a/b" and "..\\x" fail.
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 puts the NUL byte into the set, so a name with an embedded NUL is
  // refused; a view built from the plain literal would stop at the NUL.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

bool IsFile(const std::string& path) {
  // With the error_code overload, a missing or unreadable path yields false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Builds "<folder>/?.lua;" followed by the old path, so the package's own modules are found first;
// folder "/d/xar/skin" with old path "./?.lua" gives "/d/xar/skin/?.lua;./?.lua". If the global
// package is not a table, nothing changes.
void PrependPackagePath(lua_State* L, const std::string& folder) {
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushlstring(L, folder.data(), folder.size());
  lua_pushliteral(L, "/?.lua;");
  lua_getfield(L, -3, "path");
  // A nil or non-string path is swapped for an empty string, so lua_concat always gets three
  // strings.
  if (!lua_isstring(L, -1)) {
    lua_pop(L, 1);
    lua_pushliteral(L, "");
  }
  lua_concat(L, 3);
  lua_setfield(L, -2, "path");
  lua_pop(L, 1);
}

int RunEntryScript(const char16_t* context, const std::string& package, const std::string& folder) {
  const std::string entry = folder + "/" + uiengine::kXarEntryScript;
  if (!IsFile(entry)) {
    uiengine::SetLastError("UI package " + package + " has no " + uiengine::kXarEntryScript);
    LOG(LS_WARNING) << uiengine::Engine().last_error;
    return 1;
  }
  uiengine::EnsureDefaultEnv();
  lua_State* L = uiengine::DefaultState();
  if (L == nullptr) return 1;
  // Every exit restores this top, so the shared state's stack does not grow with each load.
  const int top = lua_gettop(L);
  PrependPackagePath(L, folder);
  if (luaL_loadfile(L, entry.c_str()) != 0) {
    uiengine::ReportScriptError(context, uiengine::ErrorText(L, -1));
    lua_settop(L, top);
    return 1;
  }
  // The chunk receives the package name and the folder as its two vararg arguments.
  lua_pushlstring(L, package.data(), package.size());
  lua_pushlstring(L, folder.data(), folder.size());
  const int rc = LRT_LuaCall(L, 2, 0, context);
  // The stack is reset whether the call succeeded or not; a non-zero rc counts as a failed load.
  lua_settop(L, top);
  if (rc != 0) return 1;
  LOG(LS_INFO) << "UI package " << package << " loaded";
  return 0;
}

}  // namespace

int FSIO_Init() { return 0; }
int FSIO_Uninit() { return 0; }
int GFX_PrepareGraphicParam(GFX_GraphicParam* param) {
  if (param != nullptr) *param = GFX_GraphicParam{};
  return 0;
}
int GFX_InitGraphicLib(const GFX_GraphicParam*) { return 0; }
int GFX_UnInitGraphicLib() { return 0; }
int GFXP_PrepareGraphicPlusParam(GFXP_GraphicPlusParam* param) {
  if (param != nullptr) *param = GFXP_GraphicPlusParam{};
  return 0;
}
int GFXP_InitGraphicPlus(const GFXP_GraphicPlusParam*) { return 0; }
int GFXP_UnInitGraphicPlus() { return 0; }

int UIE_InitLoader(void*) {
  // Clearing here means a second init also starts with no search paths.
  uiengine::Engine().xar_search_paths.clear();
  return 0;
}

int UIE_Uninit(void*) {
  uiengine::Engine().xar_search_paths.clear();
  return 0;
}

int UIE_UninitLuaHost(void*) {
  uiengine::CloseLuaHost();
  return 0;
}

int UIE_UninitHandleMap(void*) { return 0; }

int UIE_AddXARSearchPath(const char16_t* folder) {
  std::string path = talk_base::Utf16ToUtf8(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes were trimmed, keeping a lone "/": "/d/xar//" becomes "/d/xar" and "/" stays
  // "/". Only a path that is empty after conversion is refused, with 1.
  if (path.empty()) return 1;
  uiengine::Engine().xar_search_paths.push_back(std::move(path));
  return 0;
}

int UIE_LoadXAR(const char16_t* name) {
  const std::string package = talk_base::Utf16ToUtf8(name);
  if (!IsPackageName(package)) {
    uiengine::SetLastError("not a UI package name: " + package);
    LOG(LS_WARNING) << "UIE_LoadXAR: not a package name";
    return 1;
  }
  // The first search path that holds a folder of that name decides the result; later paths are not
  // tried, even if that folder lacks its entry script.
  for (const std::string& root : uiengine::Engine().xar_search_paths) {
    const std::string folder = root + "/" + package;
    if (IsFolder(folder)) return RunEntryScript(name, package, folder);
  }
  uiengine::SetLastError("no UI package " + package + " in the search paths");
  LOG(LS_WARNING) << "UI package " << package << " not found";
  return 1;
}
